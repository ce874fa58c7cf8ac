#include "core/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstdint>

namespace {

constexpr std::int64_t MsPerDay = 86400000;
constexpr std::int64_t JulianDayOfDayZero = 2415019; // 1899-12-30
constexpr int MaxTextLength = 256;

// One field or literal of a Qt date/time pattern, as Qt itself splits it.
struct PatternItem {
    QString raw; // exactly as written in the pattern, quotes included
    QChar field; // the field letter, or null for literal text
    bool quoted = false;
};

bool IsFieldLetter(QChar c)
{
    return QStringLiteral("dMyhHmszaApPt").contains(c);
}

// Splits a pattern into runs of one field letter and stretches of literal
// text. Quoting follows Qt: '' is a quote, '...' is literal, '' inside it too.
QList<PatternItem> SplitPattern(const QString &pattern)
{
    QList<PatternItem> items;
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        PatternItem item;
        if (c == u'\'') {
            qsizetype j = i + 1;
            if (j < pattern.size() && pattern.at(j) == u'\'') {
                j += 1;
            } else {
                while (j < pattern.size()) {
                    if (pattern.at(j) == u'\'') {
                        if (j + 1 < pattern.size() && pattern.at(j + 1) == u'\'') {
                            j += 2;
                            continue;
                        }
                        j += 1;
                        break;
                    }
                    ++j;
                }
            }
            item.raw = pattern.mid(i, j - i);
            item.quoted = true;
            i = j;
        } else if (IsFieldLetter(c)) {
            qsizetype j = i;
            while (j < pattern.size() && pattern.at(j) == c)
                ++j;
            item.raw = pattern.mid(i, j - i);
            item.field = c;
            i = j;
        } else {
            qsizetype j = i;
            while (j < pattern.size() && pattern.at(j) != u'\'' && !IsFieldLetter(pattern.at(j)))
                ++j;
            item.raw = pattern.mid(i, j - i);
            i = j;
        }
        items.append(item);
    }
    return items;
}

// The text a literal stands for on screen.
QString LiteralText(const PatternItem &item)
{
    if (!item.quoted)
        return item.raw;
    if (item.raw == QLatin1String("''"))
        return QStringLiteral("'");
    QString inner = item.raw.mid(1);
    if (inner.endsWith(u'\''))
        inner.chop(1);
    return inner.replace(QLatin1String("''"), QLatin1String("'"));
}

bool IsAmPm(const PatternItem &item)
{
    return item.field == u'a' || item.field == u'A';
}

struct ClockStyle {
    bool found = false;
    bool twelveHour = false;
    bool leadingZero = false;
    bool designatorFirst = false;
    QString separator;
};

ClockStyle ClockStyleOf(const QString &pattern)
{
    ClockStyle style;
    const QList<PatternItem> items = SplitPattern(pattern);
    qsizetype hourAt = -1;
    qsizetype amPmAt = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (hourAt < 0 && (items[i].field == u'h' || items[i].field == u'H'))
            hourAt = i;
        if (amPmAt < 0 && IsAmPm(items[i]))
            amPmAt = i;
    }
    if (hourAt < 0)
        return style;
    style.found = true;
    style.leadingZero = items[hourAt].raw.size() >= 2;
    // In Qt patterns 'h' alone is a 24-hour clock; only a designator makes it 12-hour.
    style.twelveHour = items[hourAt].field == u'h' && amPmAt >= 0;
    style.designatorFirst = style.twelveHour && amPmAt < hourAt;

    // The separator is what stands between hour and minutes. Some regions
    // write unit words there ("14 h 07", "14時07"); those are not a
    // separator, and the clock then falls back to ':'.
    QString between;
    bool minutesFollow = false;
    for (qsizetype i = hourAt + 1; i < items.size(); ++i) {
        if (items[i].field == u'm') {
            minutesFollow = true;
            break;
        }
        if (!items[i].field.isNull()) // another field before the minutes
            break;
        between += LiteralText(items[i]);
    }
    bool usable = minutesFollow && !between.isEmpty();
    for (const QChar c : between) {
        if (c.isLetterOrNumber())
            usable = false;
    }
    style.separator = usable ? between : QStringLiteral(":");
    return style;
}

// A separator as pattern text: non-letters are literal in Qt patterns, only
// the quote itself needs escaping.
QString SeparatorPattern(const QString &separator)
{
    if (!separator.contains(u'\''))
        return separator;
    QString escaped = separator;
    escaped.replace(QLatin1String("'"), QLatin1String("''"));
    return u'\'' + escaped + u'\'';
}

// Year digits in the locale's own digits, zero-padded to width, with the
// locale's minus sign before negative years.
QString YearDigits(const QLocale &locale, std::int64_t year, int width)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    const std::int64_t magnitude = year < 0 ? -year : year;
    int digits = 1;
    for (std::int64_t rest = magnitude / 10; rest > 0; rest /= 10)
        ++digits;
    QString text;
    for (int i = digits; i < width; ++i)
        text += plain.zeroDigit();
    text += plain.toString(static_cast<qlonglong>(magnitude));
    if (year < 0)
        text.prepend(plain.negativeSign());
    return text;
}

// Qt writes years before 1 without a year 0 (1 BC as -0001), which reads as
// ISO 8601's year -1 (2 BC). We write ISO 8601 astronomical years instead:
// 1 BC is 0000, 2 BC is -0001, so the day count maps onto years without a gap.
// yyyy gives all digits (at least four), yy the last two, with '-' before
// years below 0. The year fields are put into the pattern as literal digits
// and the rest is left to the locale.
QString FormatDate(const QLocale &locale, QDate date, const QString &pattern)
{
    const std::int64_t qtYear = date.year();
    const std::int64_t year = qtYear < 0 ? qtYear + 1 : qtYear;
    QString rewritten;
    for (const PatternItem &item : SplitPattern(pattern)) {
        if (item.field != u'y') {
            rewritten += item.raw;
            continue;
        }
        // Qt reads a run of y as yyyy fields, then one yy, then a literal y.
        qsizetype rest = item.raw.size();
        while (rest >= 4) {
            rewritten += YearDigits(locale, year, 4);
            rest -= 4;
        }
        if (rest >= 2) {
            const std::int64_t lastTwo = (year < 0 ? -year : year) % 100;
            rewritten += YearDigits(locale, year < 0 ? -lastTwo : lastTwo, 2);
            rest -= 2;
        }
        if (rest == 1)
            rewritten += u'y';
    }
    return locale.toString(date, rewritten);
}

} // namespace

QString WithFourDigitYears(const QString &datePattern)
{
    QString widened;
    for (const PatternItem &item : SplitPattern(datePattern))
        widened += item.field == u'y' ? QStringLiteral("yyyy") : item.raw;
    return widened;
}

RegionalFormats RegionalFormatsFrom(const QLocale &locale)
{
    ClockStyle style = ClockStyleOf(locale.timeFormat(QLocale::LongFormat));
    if (!style.found)
        style = ClockStyleOf(locale.timeFormat(QLocale::ShortFormat));
    if (!style.found) {
        style.leadingZero = true;
        style.separator = QStringLiteral(":");
    }

    const QString hour = style.twelveHour ? (style.leadingZero ? QStringLiteral("hh") : QStringLiteral("h"))
                                          : (style.leadingZero ? QStringLiteral("HH") : QStringLiteral("H"));
    const QString separator = SeparatorPattern(style.separator);
    QString time = hour + separator + QStringLiteral("mm") + separator + QStringLiteral("ss");
    // "aP" is the designator exactly as the region writes it ("AP" would upper-case it).
    if (style.twelveHour)
        time = style.designatorFirst ? QStringLiteral("aP ") + time : time + QStringLiteral(" aP");

    RegionalFormats formats;
    formats.shortDate = locale.dateFormat(QLocale::ShortFormat);
    formats.longTime = time;
    formats.locale = locale;
    return formats;
}

namespace {

// A time stamp after the label's rounding to whole milliseconds.
struct Moment {
    QDate date;
    std::int64_t msOfDay = 0;
};

std::optional<Moment> RoundedMoment(double oleDate)
{
    if (!std::isfinite(oleDate))
        return std::nullopt;
    // 2^63 as a double; the millisecond count must stay below it.
    constexpr double MsLimit = 9223372036854775808.0;
    if (!(std::round(std::fabs(oleDate) * static_cast<double>(MsPerDay)) < MsLimit))
        return std::nullopt;

    // The whole days give the date (toward zero, so -1.25 is 1899-12-29) and
    // the fraction's magnitude the time of day (-1.25 is 06:00).
    const double wholeDays = std::trunc(oleDate);
    std::int64_t days = static_cast<std::int64_t>(wholeDays);
    std::int64_t msOfDay = std::llround(std::fabs(oleDate - wholeDays) * static_cast<double>(MsPerDay));
    if (msOfDay >= MsPerDay) {
        // Rounded to a whole day: the value is that day's midnight, which for
        // negative values lies one day further from day zero.
        days += oleDate < 0 ? -1 : 1;
        msOfDay -= MsPerDay;
    }

    const QDate date = QDate::fromJulianDay(JulianDayOfDayZero + days);
    if (!date.isValid())
        return std::nullopt;
    return Moment{date, msOfDay};
}

} // namespace

std::optional<std::int64_t> FrameTimeKey(double oleDate)
{
    if (!std::isfinite(oleDate))
        return std::nullopt;
    // Below this many days from 1899-12-30 (about 27,000 years) every day is a
    // valid date: the key needs no calendar, which keeps it fast for the
    // millions of stamps the strip and the export look at.
    constexpr double PlainDays = 1.0e7;
    if (std::fabs(oleDate) < PlainDays) {
        // The label's own rounding: whole days toward zero, the fraction's magnitude as the time of day.
        const double wholeDays = std::trunc(oleDate);
        std::int64_t days = static_cast<std::int64_t>(wholeDays);
        // Rounded half away from zero, as llround does: the difference from the truncation is exact.
        const double scaled = std::fabs(oleDate - wholeDays) * static_cast<double>(MsPerDay);
        std::int64_t ms = static_cast<std::int64_t>(scaled);
        if (scaled - static_cast<double>(ms) >= 0.5)
            ++ms;
        if (ms >= MsPerDay) {
            days += oleDate < 0 ? -1 : 1;
            ms -= MsPerDay;
        }
        return days * MsPerDay + ms;
    }
    const std::optional<Moment> moment = RoundedMoment(oleDate);
    if (!moment)
        return std::nullopt;
    std::int64_t key = 0;
    if (__builtin_mul_overflow(moment->date.toJulianDay() - JulianDayOfDayZero, MsPerDay, &key) ||
        __builtin_add_overflow(key, moment->msOfDay, &key))
        return std::nullopt;
    return key;
}

std::int64_t TimeKeyOf(const QDateTime &fields)
{
    return (fields.date().toJulianDay() - JulianDayOfDayZero) * MsPerDay +
           fields.time().msecsSinceStartOfDay();
}

QDateTime DateTimeOfKey(std::int64_t key)
{
    // Floor division: keys before day zero still get a time of day from 0 up.
    std::int64_t days = key / MsPerDay;
    std::int64_t ms = key % MsPerDay;
    if (ms < 0) {
        ms += MsPerDay;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(JulianDayOfDayZero + days),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

QString FrameTimeText(double oleDate, const RegionalFormats &formats)
{
    const std::optional<Moment> moment = RoundedMoment(oleDate);
    if (!moment)
        throw InvalidFloatingPoint();
    const QDate date = moment->date;
    const std::int64_t msOfDay = moment->msOfDay;

    QString text = FormatDate(formats.locale, date, formats.shortDate);
    if (msOfDay >= 1000) {
        const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(msOfDay));
        text += u' ' + formats.locale.toString(time, formats.longTime);
    }
    if (text.size() > MaxTextLength) {
        qsizetype keep = MaxTextLength;
        if (text.at(keep - 1).isHighSurrogate())
            --keep; // never leave half a character
        text.truncate(keep);
    }
    return text;
}

QString FrameTimeTextWithMs(double oleDate, const RegionalFormats &formats)
{
    const std::optional<Moment> moment = RoundedMoment(oleDate);
    if (!moment)
        throw InvalidFloatingPoint();
    // The seconds field is ours (RegionalFormatsFrom composes the clock), so it appears once.
    QString pattern = formats.longTime;
    const QString point = formats.locale.decimalPoint();
    const QString quotedPoint =
        u'\'' + QString(point).replace(QLatin1String("'"), QLatin1String("''")) + u'\'';
    const qsizetype seconds = pattern.indexOf(QLatin1String("ss"));
    if (seconds >= 0)
        pattern.insert(seconds + 2, quotedPoint + QStringLiteral("zzz"));
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(moment->msOfDay));
    return FormatDate(formats.locale, moment->date, formats.shortDate) + u' ' +
           formats.locale.toString(time, pattern);
}
