#pragma once
// The date-and-time fields of the dialogs that choose a time in the recording.
#include "core/TimeText.h"

class QDateTimeEdit;

// Sets edit up for the stamps' own fields: no time zone (so no time is skipped
// or doubled by daylight saving), the user's short date with four-digit years
// and the long time with seconds.
void ConfigureStampEdit(QDateTimeEdit &edit, const RegionalFormats &formats);
