#pragma once
// Helpers shared by the benchmarks: running offscreen and reporting medians.
// Driving the window comes from the viewer tests' support (TestSupport.h).
#include <vector>

namespace bench {

// Call before QApplication exists: the benchmarks run without a display.
void UseOffscreenPlatform();

// Drops the offscreen platform's warnings about window features it lacks,
// which would bury the results.
void QuietOffscreenWarnings();

double Median(std::vector<double> values);

} // namespace bench
