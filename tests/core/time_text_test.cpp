// Frame time stamps as label text: rounding, midnight, negative values,
// limits, years outside 1..9999 and formats taken from real regions.
#include "core/TimeText.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

constexpr double MsPerDay = 86400000.0;
constexpr double March5th2004 = 38051; // days from 1899-12-30

// The divisor is a double on purpose: 14:07:09 is 50829 seconds, and integer division by 86400
// would give 0.
double At(double day, int h, int m, int s)
{
    return day + (h * 3600 + m * 60 + s) / 86400.0;
}

// The C locale fixes the language of the AM and PM designators, so these rows do not depend on the
// machine's region.
RegionalFormats Formats(const QString &shortDate, const QString &longTime)
{
    RegionalFormats formats;
    formats.shortDate = shortDate;
    formats.longTime = longTime;
    formats.locale = QLocale::c();
    return formats;
}

} // namespace

// The first two groups of tests feed FrameTimeText patterns made by hand; the last takes the
// patterns from RegionalFormatsFrom and passes them on to FrameTimeText.
class TimeTextTest : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
    void invalidValues_data();
    void invalidValues();
    void invalidValueMessage();
    void regionalFormats_data();
    void regionalFormats();
};

void TimeTextTest::text_data()
{
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const QString dmy = QStringLiteral("dd.MM.yyyy");
    const QString hms = QStringLiteral("H:mm:ss");

    QTest::newRow("afternoon") << dmy << hms << At(March5th2004, 14, 7, 9) << "05.03.2004 14:07:09";
    QTest::newRow("midnight shows the date alone") << dmy << hms << March5th2004 << "05.03.2004";
    QTest::newRow("zero is 1899-12-30") << dmy << hms << 0.0 << "30.12.1899";
    QTest::newRow("one second after midnight")
        << dmy << hms << At(March5th2004, 0, 0, 1) << "05.03.2004 0:00:01";
    // The time is left out when hours, minutes and seconds are zero, whatever the milliseconds
    // are.
    QTest::newRow("milliseconds alone are midnight")
        << dmy << hms << March5th2004 + 999 / MsPerDay << "05.03.2004";
    // Rounding to whole milliseconds comes before the split into date and time, so the text moves
    // to the next date and, being midnight, loses its time.
    QTest::newRow("0.4 ms before midnight is the next day")
        << dmy << hms << (March5th2004 + 1) - 0.4 / MsPerDay << "06.03.2004";
    // Rounds to 23:59:59.999. The seconds are then cut, not rounded, or the text would show the
    // next day.
    QTest::newRow("0.6 ms before midnight is still the day")
        << dmy << hms << (March5th2004 + 1) - 0.6 / MsPerDay << "05.03.2004 23:59:59";

    // Negative: the date from the whole days toward zero, the time from the fraction's size.
    QTest::newRow("-0.25") << dmy << hms << -0.25 << "30.12.1899 6:00:00";
    // The fraction counts forward from the midnight of day -1, so -1.25 is later on the calendar
    // than -1.
    QTest::newRow("-1.25") << dmy << hms << -1.25 << "29.12.1899 6:00:00";
    QTest::newRow("-1") << dmy << hms << -1.0 << "29.12.1899";
    // The size of the fraction, 86399999.6 ms, rounds to a full day, and the carry goes away from
    // zero, to day -1.
    QTest::newRow("negative, 0.4 ms short of -1 rounds to -1")
        << dmy << hms << -(1 - 0.4 / MsPerDay) << "29.12.1899";
    QTest::newRow("negative, just short of -2 rounds to -2") << dmy << hms << -1.9999999999 << "28.12.1899";
    // Here 86399999.4 ms rounds down, so the whole part stays 0 and the date is day zero itself.
    QTest::newRow("negative, 0.6 ms before midnight")
        << dmy << hms << -(1 - 0.6 / MsPerDay) << "30.12.1899 23:59:59";

    // Years past 9999 keep every digit; years before 1 are astronomical (1 BC is 0000).
    QTest::newRow("year 10000") << dmy << hms << 2958466.0 << "01.01.10000";
    QTest::newRow("year 12266") << dmy << hms << 3786118.5 << "13.01.12266 12:00:00";
    QTest::newRow("year 1") << dmy << hms << -693593.0 << "01.01.0001";
    // Day -693594 is the last of year 0, and the half gives noon of that day.
    QTest::newRow("1 BC") << dmy << hms << -693594.5 << "31.12.0000 12:00:00";
    // Year 0 is a leap year, so the last day of the year before it lies 366 days earlier: 693594 +
    // 366 = 693960.
    QTest::newRow("2 BC") << dmy << hms << -693960.0 << "31.12.-0001";
    // The sign stays in front when the year is cut to two digits.
    QTest::newRow("2 BC, two-digit year") << QStringLiteral("dd.MM.yy") << hms << -693960.0 << "31.12.-01";
    // Doubles of this size are more than a second apart, but a quarter is exact in binary, so
    // 6:00:00 comes out exactly.
    QTest::newRow("largest day that fits") << dmy << hms << 106751991167.25 << "15.08.292278924 6:00:00";
    QTest::newRow("smallest day that fits") << dmy << hms << -106751991167.25 << "15.05.-292275125 6:00:00";

    // The patterns' own syntax: quoted text stays text, runs of y read as Qt reads them.
    QTest::newRow("quoted y is text")
        << QStringLiteral("d 'day of' yyyy") << hms << March5th2004 << "5 day of 2004";
    // Four y are taken as the year and the fifth is left as a letter.
    QTest::newRow("five y") << QStringLiteral("yyyyy") << hms << March5th2004 << "2004y";
    // Two y are taken as the short year and the third is left as a letter.
    QTest::newRow("three y") << QStringLiteral("yyy") << hms << March5th2004 << "04y";
    QTest::newRow("12-hour clock") << dmy << QStringLiteral("h:mm:ss AP") << At(March5th2004, 14, 7, 9)
                                   << "05.03.2004 2:07:09 PM";

    // At most 256 characters, the time included.
    const QString x250(250, u'x');
    // The date alone uses up the 256 characters, so nothing of the time follows.
    QTest::newRow("long date cut") << u'\'' + QString(300, u'x') + u'\'' << hms << March5th2004
                                   << QString(256, u'x');
    // 250 characters of date leave six, which hold the space and 14:07; the seconds are cut off.
    QTest::newRow("time cut") << u'\'' + x250 + u'\'' << hms << At(March5th2004, 14, 7, 9) << x250 + " 14:07";
}

void TimeTextTest::text()
{
    QFETCH(QString, shortDate);
    QFETCH(QString, longTime);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(FrameTimeText(value, Formats(shortDate, longTime)), expected);
}

void TimeTextTest::invalidValues_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
    // Finite, but far too large to convert to a 64-bit integer, so the range has to be tested
    // before the conversion.
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("-1e300") << -1e300;
    // 2^63 ms is 106751991167.3006 days.
    QTest::newRow("just past the 64-bit limit") << 106751991167.5;
    // Together with the rows for the largest and smallest day that fit, this brackets the limit: a
    // fraction of .25 is accepted and .5 is not.
    QTest::newRow("just past the negative limit") << -106751991167.5;
}

// The exception type matters here; its text is checked in invalidValueMessage.
void TimeTextTest::invalidValues()
{
    QFETCH(double, value);
    const RegionalFormats formats = Formats(QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss"));
    QVERIFY_THROWS_EXCEPTION(InvalidFloatingPoint, FrameTimeText(value, formats));
}

// Catches by the standard base class, so the text is read the way a general handler would read it.
void TimeTextTest::invalidValueMessage()
{
    const RegionalFormats formats = Formats(QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss"));
    try {
        FrameTimeText(std::nan(""), formats);
        // Reached only when the call above returned normally.
        QFAIL("no exception");
    } catch (const std::exception &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid floating point operation"));
    }
}

// The expected patterns repeat Qt's own locale data, so a Qt release with other data for a region
// can require new values here.
void TimeTextTest::regionalFormats_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("longTime");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");

    const double afternoon = At(March5th2004, 14, 7, 9);
    // Hour, minute and second have one digit each, which shows where a pattern pads with zeros:
    // 9:05:03 for h, 09:05:03 for HH.
    const double morning = At(March5th2004, 9, 5, 3);
    QTest::newRow("en_US") << "en_US"
                           << "M/d/yy"
                           << "h:mm:ss aP" << afternoon << "3/5/04 2:07:09 PM";
    QTest::newRow("en_US morning") << "en_US"
                                   << "M/d/yy"
                                   << "h:mm:ss aP" << morning << "3/5/04 9:05:03 AM";
    QTest::newRow("ru_RU") << "ru_RU"
                           << "dd.MM.yyyy"
                           << "HH:mm:ss" << afternoon << "05.03.2004 14:07:09";
    QTest::newRow("ru_RU morning") << "ru_RU"
                                   << "dd.MM.yyyy"
                                   << "HH:mm:ss" << morning << "05.03.2004 09:05:03";
    QTest::newRow("de_DE") << "de_DE"
                           << "dd.MM.yy"
                           << "HH:mm:ss" << afternoon << "05.03.04 14:07:09";
    // Designator before the time, followed by a space.
    QTest::newRow("ko_KR") << "ko_KR"
                           << "yy. M. d."
                           << "aP h:mm:ss" << afternoon << QStringLiteral("04. 3. 5. 오후 2:07:09");
    // The region's own separator.
    QTest::newRow("fi_FI") << "fi_FI"
                           << "d.M.yyyy"
                           << "H.mm.ss" << afternoon << "5.3.2004 14.07.09";
    // Unit words between the fields are no separator.
    QTest::newRow("ja_JP") << "ja_JP"
                           << "yyyy/MM/dd"
                           << "H:mm:ss" << afternoon << "2004/03/05 14:07:09";
    // The designator as the region writes it, not upper-cased.
    QTest::newRow("sq_AL") << "sq_AL"
                           << "d.M.yy"
                           << "h:mm:ss aP" << afternoon << "5.3.04 2:07:09 e pasdites";
}

// Compares the patterns before the text, so a failure tells whether the region's formats or the
// formatting went wrong.
void TimeTextTest::regionalFormats()
{
    QFETCH(QString, localeName);
    QFETCH(QString, shortDate);
    QFETCH(QString, longTime);
    QFETCH(double, value);
    QFETCH(QString, expected);

    const RegionalFormats formats = RegionalFormatsFrom(QLocale(localeName));
    QCOMPARE(formats.shortDate, shortDate);
    QCOMPARE(formats.longTime, longTime);
    // QLocale falls back to another locale for a name it does not know; this catches such a
    // fallback.
    QCOMPARE(formats.locale.name(), localeName);
    QCOMPARE(FrameTimeText(value, formats), expected);
}

QTEST_GUILESS_MAIN(TimeTextTest)
#include "time_text_test.moc"
