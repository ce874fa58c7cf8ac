#pragma once
// Helpers shared by the benchmarks: driving the real window offscreen and
// reporting medians.
#include <QString>

#include <vector>

class QObject;

namespace bench {

// Call before QApplication exists: the benchmarks run without a display.
void UseOffscreenPlatform();

// Drops the offscreen platform's warnings about window features it lacks,
// which would bury the results.
void QuietOffscreenWarnings();

// Opens the pair through the window's menu command, answering its two file
// dialogs. Returns the text of any error box that appeared, or an empty string.
QString OpenThroughWindow(QObject &window, const QString &datPath, const QString &indPath);

// Lets the window settle: pending paints, layouts and deferred work.
void Settle();

double Median(std::vector<double> values);

// Peak resident set of this process in KiB (VmHWM), or -1 when unknown.
long PeakResidentKiB();

} // namespace bench
