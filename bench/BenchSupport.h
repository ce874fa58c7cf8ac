#pragma once
// Helpers shared by the benchmarks: running offscreen and reporting medians.
// Driving the window comes from the viewer tests' support (TestSupport.h).
#include <vector>

class QString;
class TViewer_Form;

namespace bench {

// Call before QApplication exists: the benchmarks run without a display.
void UseOffscreenPlatform();

// Drops the offscreen platform's warnings about window features it lacks,
// which would bury the results.
void QuietOffscreenWarnings();

double Median(std::vector<double> values);

// Shows the window and opens the pair through its menu command. On failure
// says why on stderr and returns false.
bool ShowAndOpen(TViewer_Form &form, const QString &dat, const QString &ind);

} // namespace bench
