// Where each move through an index lands, on real index files and without a
// window: steps and ticks held at the ends, bar clicks, times with and without
// the input filter's look-ahead, and the stamps the recorded pace reads.
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "core/RecordCursor.h"
#include "core/TimeText.h"
#include "tools/SampleArchive.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double March5th2004 = 38051; // days from 1899-12-30
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
constexpr qint64 None = -1;

// 14:00 plus the given seconds on 2004-03-05.
double At(double seconds)
{
    return March5th2004 + (14 * 3600.0 + seconds) / 86400.0;
}

qint64 KeyAt(double seconds)
{
    return TimeKeyOf(QDateTime(QDate(2004, 3, 5), QTime(14, 0), Qt::UTC).addMSecs(qint64(seconds * 1000)));
}

struct Record {
    double stamp;
    int input;
};
using Records = std::vector<Record>;

// Records a second apart, all of input 1.
Records Seconds(int count)
{
    Records records;
    for (int i = 0; i < count; ++i)
        records.push_back({At(i), 1});
    return records;
}

qint64 Found(const std::optional<std::int64_t> &index)
{
    return index ? qint64(*index) : None;
}

enum class Move { First, Last, Back, On, Forward, Backward };

} // namespace

Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(Move)

class RecordCursorTest : public QObject {
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void barClick_data();
    void barClick();
    void atTime_data();
    void atTime();
    void filterLooksAheadTenThousandRecords_data();
    void filterLooksAheadTenThousandRecords();
    void nextStamp_data();
    void nextStamp();
    void countFollowsTheFile();

private:
    // Writes the records and a part record after them (never counted), and opens them.
    bool OpenIndex(const Records &records);
    QString indPath() const { return dir_->filePath(QStringLiteral("t.IND")); }

    std::unique_ptr<QTemporaryDir> dir_;
    archive::ArchiveFile index_;
    archive::ArchiveFile data_; // never opened: the cursor reads only the index
    archive::PairArchive archive_{data_, index_};
};

bool RecordCursorTest::OpenIndex(const Records &records)
{
    index_.close();
    dir_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid())
        return false;
    QByteArray bytes;
    for (const Record &r : records) {
        samplegen::ArchiveRecord record;
        record.frameTime = r.stamp;
        record.inputNo = r.input;
        const auto image = samplegen::EncodeIndexRecord(record, 0x5a);
        bytes.append(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
    }
    bytes.append("tail", 4);
    QFile file(indPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    index_ = archive::OpenArchiveFile(QFile::encodeName(indPath()).toStdString());
    return true;
}

void RecordCursorTest::steps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<Move>("move");
    QTest::addColumn<qint64>("expected"); // None: no record to go to
    QTest::addColumn<bool>("stops");      // for the ticks: playback stops on it

    using M = Move;
    for (const Move move : {M::First, M::Last, M::Back, M::On, M::Forward, M::Backward})
        QTest::addRow("no whole record, move %d", int(move)) << 0 << qint64(0) << move << None << false;
    QTest::newRow("one record: to the start") << 1 << qint64(0) << M::First << qint64(0) << false;
    QTest::newRow("one record: to the end") << 1 << qint64(0) << M::Last << qint64(0) << false;
    QTest::newRow("one record: back") << 1 << qint64(0) << M::Back << qint64(0) << false;
    QTest::newRow("one record: on") << 1 << qint64(0) << M::On << qint64(0) << false;
    QTest::newRow("one record: a forward tick stops") << 1 << qint64(0) << M::Forward << qint64(0) << true;
    QTest::newRow("one record: a backward tick stops") << 1 << qint64(0) << M::Backward << qint64(0) << true;
    QTest::newRow("to the start") << 5 << qint64(3) << M::First << qint64(0) << false;
    QTest::newRow("to the end") << 5 << qint64(1) << M::Last << qint64(4) << false;
    QTest::newRow("back") << 5 << qint64(3) << M::Back << qint64(2) << false;
    QTest::newRow("back at the first shows it again") << 5 << qint64(0) << M::Back << qint64(0) << false;
    QTest::newRow("on") << 5 << qint64(3) << M::On << qint64(4) << false;
    QTest::newRow("on at the last shows it again") << 5 << qint64(4) << M::On << qint64(4) << false;
    QTest::newRow("forward tick") << 5 << qint64(3) << M::Forward << qint64(4) << false;
    QTest::newRow("forward tick past the last stops on it")
        << 5 << qint64(4) << M::Forward << qint64(4) << true;
    QTest::newRow("backward tick") << 5 << qint64(1) << M::Backward << qint64(0) << false;
    QTest::newRow("backward tick before the first stops on it")
        << 5 << qint64(0) << M::Backward << qint64(0) << true;
    // The index shrank under the current record: only the bound each move has applies.
    QTest::newRow("shrunk: on holds at the new end") << 5 << qint64(9) << M::On << qint64(4) << false;
    QTest::newRow("shrunk: a forward tick stops at the new end")
        << 5 << qint64(9) << M::Forward << qint64(4) << true;
    QTest::newRow("shrunk: back has no upper bound") << 5 << qint64(9) << M::Back << qint64(8) << false;
    QTest::newRow("shrunk: a backward tick has no upper bound")
        << 5 << qint64(9) << M::Backward << qint64(8) << false;
}

void RecordCursorTest::steps()
{
    QFETCH(int, count);
    QFETCH(qint64, current);
    QFETCH(Move, move);
    QFETCH(qint64, expected);
    QFETCH(bool, stops);

    QVERIFY(OpenIndex(Seconds(count)));
    const RecordCursor cursor(archive_);
    QCOMPARE(qint64(cursor.Count()), qint64(count));
    switch (move) {
    case Move::First: QCOMPARE(Found(cursor.First()), expected); break;
    case Move::Last: QCOMPARE(Found(cursor.Last()), expected); break;
    case Move::Back: QCOMPARE(Found(cursor.StepBack(current)), expected); break;
    case Move::On: QCOMPARE(Found(cursor.StepOn(current)), expected); break;
    case Move::Forward:
    case Move::Backward: {
        const std::optional<TickTarget> tick = cursor.Tick(current, move == Move::Forward ? 1 : -1);
        QCOMPARE(tick ? qint64(tick->index) : None, expected);
        QCOMPARE(tick && tick->stops, stops);
        break;
    }
    }
}

void RecordCursorTest::barClick_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("x");
    QTest::addColumn<qint64>("expected");

    // A bar 237 pixels wide, as PB1.
    QTest::newRow("left edge: the first") << 10 << 0.0 << qint64(0);
    QTest::newRow("right edge: the last") << 10 << 237.0 << qint64(9);
    QTest::newRow("middle: half the count, truncated") << 7 << 118.5 << qint64(3);
    QTest::newRow("no whole record: none") << 0 << 118.5 << None;
}

void RecordCursorTest::barClick()
{
    QFETCH(int, count);
    QFETCH(double, x);
    QFETCH(qint64, expected);
    QVERIFY(OpenIndex(Seconds(count)));
    QCOMPARE(Found(RecordCursor(archive_).AtBarClick(x, 237)), expected);
}

void RecordCursorTest::atTime_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<double>("seconds"); // the time asked for, after 14:00
    QTest::addColumn<int>("input");      // 0: the filter is off
    QTest::addColumn<qint64>("expected");

    const Records inputs = {{At(0), 1}, {At(1), 2}, {At(2), 3}, {At(3), 1}, {At(4), 2}, {At(5), 3}};
    QTest::newRow("before the first: the first") << inputs << -60.0 << 0 << qint64(0);
    QTest::newRow("on a stamp") << inputs << 2.0 << 0 << qint64(2);
    QTest::newRow("between stamps: the later") << inputs << 2.5 << 0 << qint64(3);
    QTest::newRow("after the last: the last") << inputs << 60.0 << 0 << qint64(5);
    QTest::newRow("filtered: the next record of the input") << inputs << 2.0 << 2 << qint64(4);
    QTest::newRow("filtered: the found record when it is of the input") << inputs << 3.0 << 1 << qint64(3);
    QTest::newRow("filtered: none of the input after it keeps the found") << inputs << 4.0 << 1 << qint64(4);
    QTest::newRow("filtered after the last: the last") << inputs << 60.0 << 2 << qint64(5);
    QTest::newRow("filtered, an input no record has") << inputs << 1.0 << 16 << qint64(1);
    // A clock set back while recording: the search still lands on a boundary
    // between an earlier record and one that is not.
    QTest::newRow("out of order") << Records{{At(0), 1}, {At(1), 1}, {At(9), 1}, {At(2), 1},
                                             {At(4), 1}, {At(5), 1}, {At(6), 1}}
                                  << 3.0 << 0 << qint64(4);
    QTest::newRow("a stamp with no time counts as earlier")
        << Records{{At(0), 1}, {At(1), 1}, {Nan, 1}, {At(3), 1}, {At(4), 1}} << 2.0 << 0 << qint64(3);
    QTest::newRow("no whole record: none") << Records{} << 0.0 << 0 << None;
    QTest::newRow("no whole record, filtered: none") << Records{} << 0.0 << 1 << None;
}

void RecordCursorTest::atTime()
{
    QFETCH(Records, records);
    QFETCH(double, seconds);
    QFETCH(int, input);
    QFETCH(qint64, expected);
    QVERIFY(OpenIndex(records));
    const std::optional<std::int32_t> filter = input > 0 ? std::optional<std::int32_t>(input) : std::nullopt;
    QCOMPARE(Found(RecordCursor(archive_).AtTime(KeyAt(seconds), filter)), expected);
}

void RecordCursorTest::filterLooksAheadTenThousandRecords_data()
{
    QTest::addColumn<int>("distance"); // from the record found by time to the only one of input 2
    QTest::addColumn<qint64>("expected");
    QTest::newRow("the last record it looks at") << 9'999 << qint64(10 + 9'999);
    QTest::newRow("one beyond: the found record stays") << 10'000 << qint64(10);
}

void RecordCursorTest::filterLooksAheadTenThousandRecords()
{
    QFETCH(int, distance);
    QFETCH(qint64, expected);
    // Records a millisecond apart: the time asked for is record 10's.
    Records records;
    for (int i = 0; i < 10 + 10'001; ++i)
        records.push_back({At(i / 1000.0), 1});
    records[std::size_t(10 + distance)].input = 2;
    QVERIFY(OpenIndex(records));
    QCOMPARE(Found(RecordCursor(archive_).AtTime(KeyAt(0.010), 2)), expected);
}

void RecordCursorTest::nextStamp_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("expected"); // NaN: none, the tick stops

    const Records outOfOrder = {{At(0), 1}, {At(5), 1}, {At(2), 1}, {At(3), 1}};
    QTest::newRow("forward: the next record's") << outOfOrder << qint64(0) << 1 << At(5);
    QTest::newRow("forward, out of order: the earlier stamp as it is")
        << outOfOrder << qint64(1) << 1 << At(2);
    QTest::newRow("backward: the previous record's") << outOfOrder << qint64(2) << -1 << At(5);
    QTest::newRow("forward from the last: none") << outOfOrder << qint64(3) << 1 << Nan;
    QTest::newRow("backward from the first: none") << outOfOrder << qint64(0) << -1 << Nan;
    QTest::newRow("beyond a shrunken index: none") << outOfOrder << qint64(7) << 1 << Nan;
}

void RecordCursorTest::nextStamp()
{
    QFETCH(Records, records);
    QFETCH(qint64, current);
    QFETCH(int, direction);
    QFETCH(double, expected);
    QVERIFY(OpenIndex(records));
    const std::optional<double> stamp = RecordCursor(archive_).NextStamp(current, direction);
    if (std::isnan(expected)) {
        QVERIFY(!stamp);
        return;
    }
    QVERIFY(stamp);
    QCOMPARE(*stamp, expected);
}

void RecordCursorTest::countFollowsTheFile()
{
    QVERIFY(OpenIndex(Seconds(3)));
    const RecordCursor cursor(archive_);
    QCOMPARE(Found(cursor.Last()), qint64(2));
    // A recording still growing: the next move sees the new records.
    QVERIFY(QFile::resize(indPath(), 6 * 51 + 7));
    QCOMPARE(Found(cursor.Last()), qint64(5));
    QCOMPARE(Found(cursor.StepOn(2)), qint64(3));
    QVERIFY(QFile::resize(indPath(), 50));
    QCOMPARE(Found(cursor.Last()), None);
    QCOMPARE(Found(cursor.AtBarClick(10, 237)), None);
}

QTEST_APPLESS_MAIN(RecordCursorTest)
#include "record_cursor_test.moc"
