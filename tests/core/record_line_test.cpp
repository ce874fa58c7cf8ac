// The record line: its text with milliseconds in the region's own format,
// records counted from 1, and a stamp that cannot be written as a dash.
#include "core/RecordLine.h"

#include <QtTest>

#include <limits>

class RecordLineTest : public QObject {
    Q_OBJECT

private slots:
    void line_data();
    void line();
};

void RecordLineTest::line_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("expected");
    // 05.03.2004 14:31:07.640 as an OLE date: whole milliseconds from day zero.
    const double at = (38051.0 * 86400000.0 + ((14 * 60 + 31) * 60 + 7) * 1000.0 + 640) / 86400000.0;
    QTest::newRow("Russian") << "ru_RU" << at
                             << "Запись 2117 из 3937 · 05.03.2004 14:31:07,640 · Вход 3 · Система 1";
    QTest::newRow("US: 12-hour clock, decimal point")
        << "en_US" << at << "Запись 2117 из 3937 · 3/5/04 2:31:07.640 PM · Вход 3 · Система 1";
    QTest::newRow("German") << "de_DE" << at
                            << "Запись 2117 из 3937 · 05.03.04 14:31:07,640 · Вход 3 · Система 1";
    QTest::newRow("midnight keeps its time")
        << "ru_RU" << 38051.0 << "Запись 2117 из 3937 · 05.03.2004 00:00:00,000 · Вход 3 · Система 1";
    QTest::newRow("six tenths of a millisecond round up, as the label rounds")
        << "ru_RU" << at + 0.6 / 86400000.0
        << "Запись 2117 из 3937 · 05.03.2004 14:31:07,641 · Вход 3 · Система 1";
    QTest::newRow("not a number") << "ru_RU" << std::numeric_limits<double>::quiet_NaN()
                                  << "Запись 2117 из 3937 · — · Вход 3 · Система 1";
    QTest::newRow("too large") << "ru_RU" << 1e300 << "Запись 2117 из 3937 · — · Вход 3 · Система 1";
}

void RecordLineTest::line()
{
    QFETCH(QString, locale);
    QFETCH(double, time);
    QFETCH(QString, expected);
    const RegionalFormats formats = RegionalFormatsFrom(QLocale(locale));
    QCOMPARE(RecordLineText(2116, 3937, time, 3, 1, formats), expected);
    // The tile's caption gets the same time and number.
    const QString tile = TileRecordText(2116, time, formats);
    QVERIFY2(expected.contains(tile.section(QStringLiteral(" · "), 0, 0)), qPrintable(tile));
    QVERIFY(tile.endsWith(QStringLiteral(" · Запись 2117")));
}

QTEST_GUILESS_MAIN(RecordLineTest)
#include "record_line_test.moc"
