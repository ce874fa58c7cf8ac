// The progress bar: which record a click selects, and the bar's range and
// position for a frame's byte offset.
#include "core/BarMapping.h"

#include <QtTest>

#include <climits>

// Checks the two directions of the progress bar: RecordForBarClick turns a click position into a
// record number, and BarRangeFor turns a file size and byte offset into the int range and value a
// bar can show. Qt Test pairs each slot with the _data slot of the same name and runs it once per
// row, with QFETCH picking values up by column name. Column names, types and row order therefore
// have to match on both sides. The last slot has no table and checks proportions on sizes beyond
// an int.
class BarMappingTest : public QObject {
    Q_OBJECT

private slots:
    void recordForBarClick_data();
    void recordForBarClick();
    void barRange_data();
    void barRange();
    void largeFileKeepsProportion();
};

void BarMappingTest::recordForBarClick_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("w");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("left edge") << 0.0 << 300.0 << qint64(10) << qint64(0);
    // The plain formula x / w * count would give 10 here, one past the last record, so the result
    // is held at count - 1.
    QTest::newRow("right edge") << 300.0 << 300.0 << qint64(10) << qint64(9);
    QTest::newRow("past the right edge") << 450.0 << 300.0 << qint64(10) << qint64(9);
    QTest::newRow("middle, even count") << 150.0 << 300.0 << qint64(10) << qint64(5);
    // Half of 7 is 3.5, and the fraction is dropped, not rounded.
    QTest::newRow("middle, odd count") << 150.0 << 300.0 << qint64(7) << qint64(3);
    // Each record spans 30 pixels: 89 / 30 is 2.97 and still selects record 2, while 90 begins
    // record 3.
    QTest::newRow("just before a boundary") << 89.0 << 300.0 << qint64(10) << qint64(2);
    QTest::newRow("on a boundary") << 90.0 << 300.0 << qint64(10) << qint64(3);
    QTest::newRow("negative x") << -20.0 << 300.0 << qint64(10) << qint64(0);
    QTest::newRow("slightly negative x") << -0.5 << 300.0 << qint64(10) << qint64(0);
    QTest::newRow("one record, right edge") << 300.0 << 300.0 << qint64(1) << qint64(0);
    QTest::newRow("one record, middle") << 150.0 << 300.0 << qint64(1) << qint64(0);
    // Count and result need 64 bits, and one pixel stands for a billion records.
    QTest::newRow("more records than pixels") << 1.0 << 3.0 << qint64(3000000000) << qint64(1000000000);
    // Without a usable width there is no proportion to work out, so the first record is chosen
    // instead of dividing by zero.
    QTest::newRow("zero width") << 10.0 << 0.0 << qint64(10) << qint64(0);
    QTest::newRow("negative width") << 10.0 << -5.0 << qint64(10) << qint64(0);
}

void BarMappingTest::recordForBarClick()
{
    QFETCH(double, x);
    QFETCH(double, w);
    QFETCH(qint64, count);
    QFETCH(qint64, expected);
    QCOMPARE(RecordForBarClick(x, w, count), expected);
}

void BarMappingTest::barRange_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("small file") << qint64(1000) << qint64(250) << 1000 << 250;
    QTest::newRow("offset at the end") << qint64(1000) << qint64(1000) << 1000 << 1000;
    QTest::newRow("offset beyond the end") << qint64(1000) << qint64(5000) << 1000 << 1000;
    QTest::newRow("negative offset") << qint64(1000) << qint64(-7) << 1000 << 0;
    QTest::newRow("empty file") << qint64(0) << qint64(0) << 0 << 0;
    // The largest size that still fits an int, so both numbers pass through unchanged.
    QTest::newRow("INT_MAX bytes, unscaled")
        << qint64(INT_MAX) << qint64(INT_MAX - 1) << INT_MAX << INT_MAX - 1;
    // Halving 5 GiB once is still more than INT_MAX; a quarter, 1342177280, fits. Size and offset
    // are scaled alike, so the position stays at four fifths.
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024
                           << 5 * 256 * 1024 * 1024 << 4 * 256 * 1024 * 1024;
    QTest::newRow("5 GiB, offset beyond the end")
        << qint64(5) * 1024 * 1024 * 1024 << qint64(6) * 1024 * 1024 * 1024 << 5 * 256 * 1024 * 1024
        << 5 * 256 * 1024 * 1024;
}

void BarMappingTest::barRange()
{
    QFETCH(qint64, size);
    QFETCH(qint64, offset);
    QFETCH(int, maximum);
    QFETCH(int, value);
    const BarRange range = BarRangeFor(size, offset);
    QCOMPARE(range.maximum, maximum);
    QCOMPARE(range.value, value);
}

void BarMappingTest::largeFileKeepsProportion()
{
    // Beyond an int, the bar still stands where the offset lies in the file.
    const qint64 sizes[] = {qint64(INT_MAX) + 1, qint64(5) * 1024 * 1024 * 1024 + 12345, qint64(1) << 50};
    for (const qint64 size : sizes) {
        const qint64 offset = size / 3;
        const BarRange range = BarRangeFor(size, offset);
        // Scaling must not shrink the range more than needed. For INT_MAX + 1, half is 1073741824,
        // just above the limit of 1073741823.
        QVERIFY(range.maximum > INT_MAX / 2);
        QVERIFY(range.value >= 0 && range.value <= range.maximum);
        const double shown = double(range.value) / range.maximum;
        // With a maximum over a billion, rounding by one unit moves the ratio by about 1e-9, well
        // inside the tolerance.
        QVERIFY2(std::abs(shown - 1.0 / 3) < 1e-6, qPrintable(QString::number(shown)));
    }
}

// Runs without a GUI application object, so the test needs no display.
QTEST_GUILESS_MAIN(BarMappingTest)
#include "bar_mapping_test.moc"
