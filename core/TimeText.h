#pragma once
// Frame time stamps (OLE Automation dates) as the text the labels show,
// in the user's regional date and clock formats.
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

class QDateTime;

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

// The date pattern with every year field written with four digits ("dd.MM.yy"
// becomes "dd.MM.yyyy"), for editing dates where two digits would be ambiguous.
QString WithFourDigitYears(const QString &datePattern);

// Date, then (unless exact midnight after rounding to milliseconds) a space and
// the time. At most 256 characters. Throws InvalidFloatingPoint.
QString FrameTimeText(double oleDate, const RegionalFormats &formats);

// Date and time with milliseconds ("05.03.2004 14:31:07,640"), the time always
// written, the milliseconds after the seconds with the locale's decimal point.
// Throws InvalidFloatingPoint as FrameTimeText does.
QString FrameTimeTextWithMs(double oleDate, const RegionalFormats &formats);

// The time stamp as the label shows it, as milliseconds on the calendar from
// 1899-12-30 00:00 (days times 86,400,000 plus the time of day), after the
// label's own rounding. Empty where the label fails (not finite, too large).
// Used to compare stamps with a chosen time to the millisecond.
std::optional<std::int64_t> FrameTimeKey(double oleDate);

// The same key for a date and time read as plain fields (no time zone is
// applied; a QDateTime in UTC keeps them as entered).
std::int64_t TimeKeyOf(const QDateTime &fields);

// The fields of a key, as a QDateTime in UTC; invalid when out of Qt's range.
QDateTime DateTimeOfKey(std::int64_t key);
