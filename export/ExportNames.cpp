#include "export/ExportNames.h"

#include "core/TimeText.h"

#include <QDateTime>
#include <QFileInfo>

#include <charconv>

namespace {

QString BaseOf(const QString &dataFile)
{
    return QFileInfo(dataFile).completeBaseName();
}

// An ISO 8601 year: astronomical numbering (1 BC is 0000, 2 BC -0001), as the
// time label writes it, at least four digits.
QString YearText(int qtYear)
{
    const std::int64_t year = qtYear < 0 ? std::int64_t{qtYear} + 1 : qtYear;
    const QString digits = QStringLiteral("%1").arg(year < 0 ? -year : year, 4, 10, QLatin1Char('0'));
    return year < 0 ? u'-' + digits : digits;
}

// The key's fields in format, where a leading "yyyy" is the ISO year.
QString Stamp(std::int64_t key, const QString &format, const QString &invalid = QStringLiteral("notime"))
{
    const QDateTime fields = DateTimeOfKey(key);
    if (!fields.isValid())
        return invalid;
    if (!format.startsWith(QLatin1String("yyyy")))
        return fields.toString(format);
    return YearText(fields.date().year()) + fields.toString(format.mid(4));
}

} // namespace

QString StretchName(const QString &dataFile, std::optional<int> input, std::optional<std::int64_t> fromKey,
                    std::optional<std::int64_t> toKey)
{
    QString name = BaseOf(dataFile);
    if (input)
        name += QStringLiteral("_in%1").arg(*input);
    const QString dayAndTime = QStringLiteral("yyyyMMdd-HHmmss");
    name += u'_' + (fromKey ? Stamp(*fromKey, dayAndTime) : QStringLiteral("start"));
    QString end = QStringLiteral("end");
    if (toKey) {
        const bool sameDay = fromKey && DateTimeOfKey(*fromKey).date() == DateTimeOfKey(*toKey).date();
        end = Stamp(*toKey, sameDay ? QStringLiteral("HHmmss") : dayAndTime);
    }
    return name + u'_' + end;
}

QString FrameFileName(const QString &dataFile, std::int64_t record, std::optional<std::int64_t> timeKey,
                      std::int32_t input)
{
    const QString time =
        timeKey ? Stamp(*timeKey, QStringLiteral("yyyyMMdd-HHmmss-zzz")) : QStringLiteral("notime");
    // One arg() call: a '%' in the data file's name stays as it is.
    return QStringLiteral("%1_%2_%3_in%4.jpg")
        .arg(BaseOf(dataFile), QStringLiteral("%1").arg(record, 6, 10, QLatin1Char('0')), time,
             QString::number(input));
}

QString IsoTimeOfKey(std::int64_t key)
{
    return Stamp(key, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("invalid"));
}

std::optional<std::int64_t> KeyOfIsoTime(std::string_view text)
{
    // "[-]yyyy…-MM-ddTHH:mm:ss.zzz": the year is everything before the last 19 characters.
    constexpr std::size_t kAfterYear = 19;
    constexpr std::size_t kMaxYearDigits = 9; // far past the keys' range, and within int
    if (text.size() < 4 + kAfterYear || text.size() > 1 + kMaxYearDigits + kAfterYear)
        return std::nullopt;
    const std::size_t yearEnd = text.size() - kAfterYear;
    const auto number = [&](std::size_t at, std::size_t end, int &value) {
        if (at >= end || text[at] < '0' || text[at] > '9')
            return false;
        const auto [stop, error] = std::from_chars(text.data() + at, text.data() + end, value);
        return error == std::errc() && stop == text.data() + end;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    const bool negative = text[0] == '-';
    if (!number(negative ? 1 : 0, yearEnd, year) || !number(yearEnd + 1, yearEnd + 3, month) ||
        !number(yearEnd + 4, yearEnd + 6, day) || !number(yearEnd + 7, yearEnd + 9, hour) ||
        !number(yearEnd + 10, yearEnd + 12, minute) || !number(yearEnd + 13, yearEnd + 15, second) ||
        !number(yearEnd + 16, yearEnd + 19, ms))
        return std::nullopt;
    const int isoYear = negative ? -year : year;
    const QDate date(isoYear <= 0 ? isoYear - 1 : isoYear, month, day); // Qt has no year 0
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    std::int64_t key = 0;
    if (__builtin_mul_overflow(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay(), std::int64_t{86400000},
                               &key) ||
        __builtin_add_overflow(key, std::int64_t{time.msecsSinceStartOfDay()}, &key))
        return std::nullopt;
    // Only the writer's own form: separators, padding and sign exactly as it puts them.
    if (IsoTimeOfKey(key).toStdString() != text)
        return std::nullopt;
    return key;
}

std::string ChecksumLine(const std::string &hex, const QString &fileName)
{
    const bool escape = fileName.contains(u'\\') || fileName.contains(u'\n') || fileName.contains(u'\r');
    QString name = fileName;
    if (escape) {
        name.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        name.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
        name.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    }
    return (escape ? "\\" : "") + hex + "  " + name.toStdString() + '\n';
}

QString VideoManifestName(const QString &videoFile)
{
    return videoFile + QStringLiteral(".sha256.txt");
}
