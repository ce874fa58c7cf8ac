// What a record says on screen: Label2's text, the same with a stand-in for a
// time that cannot be written (the subtitles), and the time alone (the tiles).
#include "core/RecordText.h"

#include <QtTest>

#include <cstring>
#include <limits>

namespace {

// The three values are copied back to back: eight bytes of time at 21, four of input at 29 and
// four of system at 33. The fixed-width parameters keep the copies at those sizes.
archive::IndexRecord Record(double time, std::int32_t input, std::int32_t system)
{
    archive::IndexRecord record;
    std::memcpy(record.Raw.data() + 21, &time,
                sizeof time); // little-endian host, as the fixtures are written
    std::memcpy(record.Raw.data() + 29, &input, sizeof input);
    std::memcpy(record.Raw.data() + 33, &system, sizeof system);
    return record;
}

// Fixed formats and the C locale keep the expected strings independent of the region set on the
// machine that runs the test.
const RegionalFormats kFormats{QStringLiteral("dd.MM.yyyy"), QStringLiteral("H:mm:ss"), QLocale::c()};

} // namespace

class RecordTextTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data();
    void texts();
};

void RecordTextTest::texts_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("system");
    QTest::addColumn<QString>("label"); // empty: the label fails
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("tile");

    // Noon plus 2.5 hours gives 14:30. Input 3 and system 7 differ, so a text that swapped the two
    // would not match.
    QTest::newRow("afternoon") << 38051.5 + 2.5 / 24 << 3 << 7
                               << QStringLiteral("Время 05.03.2004 14:30:00 Система 7 : Вход 3")
                               << QStringLiteral("Время 05.03.2004 14:30:00 Система 7 : Вход 3")
                               << QStringLiteral("05.03.2004 14:30:00");
    // A stamp without a fraction is written as the date alone, with no 0:00:00 after it.
    QTest::newRow("midnight writes no time")
        << 38051.0 << 16 << 1 << QStringLiteral("Время 05.03.2004 Система 1 : Вход 16")
        << QStringLiteral("Время 05.03.2004 Система 1 : Вход 16") << QStringLiteral("05.03.2004");
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // before its sign is applied.
    QTest::newRow("negative numbers")
        << 38051.5 << -2 << -2147483647 - 1
        << QStringLiteral("Время 05.03.2004 12:00:00 Система -2147483648 : Вход -2")
        << QStringLiteral("Время 05.03.2004 12:00:00 Система -2147483648 : Вход -2")
        << QStringLiteral("05.03.2004 12:00:00");
    // One bad stamp has three outcomes: the label throws, the subtitle shows the dash it was
    // handed, and the tile's text is empty.
    QTest::newRow("not a time") << std::numeric_limits<double>::quiet_NaN() << 1 << 2 << QString()
                                << QStringLiteral("Время — Система 2 : Вход 1") << QString();
}

void RecordTextTest::texts()
{
    QFETCH(double, time);
    QFETCH(int, input);
    QFETCH(int, system);
    QFETCH(QString, label);
    QFETCH(QString, subtitle);
    QFETCH(QString, tile);
    const archive::IndexRecord record = Record(time, input, system);
    if (label.isEmpty())
        QVERIFY_THROWS_EXCEPTION(InvalidFloatingPoint, RecordText(record, kFormats));
    else
        QCOMPARE(RecordText(record, kFormats), label);
    QCOMPARE(RecordTextOr(record, kFormats, QStringLiteral("—")), subtitle);
    QCOMPARE(RecordTimeOrNothing(time, kFormats), tile);
}

QTEST_APPLESS_MAIN(RecordTextTest)
#include "record_text_test.moc"
