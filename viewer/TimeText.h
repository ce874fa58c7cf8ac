#pragma once
// Frame time stamps (OLE Automation dates) as the text the labels show,
// in the user's regional date and clock formats.
#include <QLocale>
#include <QString>

#include <stdexcept>

class InvalidFloatingPoint : public std::runtime_error {
public:
    InvalidFloatingPoint() : std::runtime_error("Invalid floating point operation") {}
};

struct RegionalFormats {
    QString shortDate; // e.g. "dd.MM.yyyy"
    QString longTime;  // composed: hour style, separator, mm, ss, AM/PM placement; e.g. "H:mm:ss"
    QLocale locale;    // for AM/PM designators and month names
};

// Reads the short date pattern and composes the long time format from a locale.
RegionalFormats RegionalFormatsFrom(const QLocale &locale);

// Date, then (unless exact midnight after rounding to milliseconds) a space and
// the time. At most 256 characters. Throws InvalidFloatingPoint.
QString FrameTimeText(double oleDate, const RegionalFormats &formats);
