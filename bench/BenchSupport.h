#pragma once
// Helpers shared by the benchmarks: running offscreen and reporting medians.
// Driving the window comes from the viewer tests' support (TestSupport.h).
#include <string>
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

// A path as the file system spells it, for the plain file calls.
std::string Local(const QString &path);

// CPU seconds of the whole process (all threads). Alongside wall time it shows
// how much of a run the machine's other load took.
double CpuSeconds();

// CPU time of the calling thread in nanoseconds: unlike wall time, it leaves out
// the moments when the machine's other load has the core.
double ThreadCpuNs();
inline double ThreadCpuMs()
{
    return ThreadCpuNs() / 1e6;
}

// Shows the window and opens the pair through its menu command. On failure
// says why on stderr and returns false.
bool ShowAndOpen(TViewer_Form &form, const QString &dat, const QString &ind);

} // namespace bench
