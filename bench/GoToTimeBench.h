#pragma once
// Going to a time in a huge index: the dialog opened and answered, the
// binary search and the record shown.
#include <QDateTime>

class TViewer_Form;

namespace bench {

// Median milliseconds from choosing "Перейти ко времени…" to the record shown,
// with time entered in the dialog, over runs; -1 when the dialog never came or
// the window did not move to expectedRecord.
double GoToTimeMs(TViewer_Form &form, const QDateTime &time, long long expectedRecord, int runs);

} // namespace bench
