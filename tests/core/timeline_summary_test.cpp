// The time strip's summary: which stamps are good, misplaced or without a
// place, which column a time falls in, and the per-input columns built from
// real index files, also while the index grows or shrinks.
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "core/TimeText.h"
#include "core/TimelineSummary.h"
#include "tools/SampleArchive.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using timeline::StampKind;
using Records = std::vector<samplegen::ArchiveRecord>;
// These types are used as table columns, and QTest needs their meta-types for that.
Q_DECLARE_METATYPE(StampKind)
Q_DECLARE_METATYPE(Records)
Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(std::vector<qint64>)

namespace {

using Key = std::optional<std::int64_t>;
constexpr double kDay = 38051; // 2004-03-05
// The same midnight as kDay, counted in milliseconds: 3,287,606,400,000. The LL suffix makes the
// product 64-bit; an int would overflow.
constexpr std::int64_t kDayKey = 38051LL * 86'400'000;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// With one size for all frames, a record's slot number fixes its offset, and the data file's
// length follows from the number of records.
constexpr int kFrameBytes = 10;

// Takes milliseconds from the midnight of kDay. Negative values and values past a day are allowed
// and used for records off the axis.
double Stamp(std::int64_t ms)
{
    return kDay + static_cast<double>(ms) / 86'400'000.0;
}

// A record of input `input` at `ms` past midnight whose frame is the kFrameBytes at slot `slot`.
samplegen::ArchiveRecord Rec(std::int64_t ms, int input, int slot, int system = 1)
{
    // Slot 3 gives offset 30 and a frame of 10 bytes, ending at 40. The frame is inside the data
    // file as long as that has at least four slots.
    samplegen::ArchiveRecord record;
    record.datOffset = static_cast<std::int64_t>(slot) * kFrameBytes;
    record.frameSize = kFrameBytes;
    record.frameTime = Stamp(ms);
    record.inputNo = input;
    record.systemNo = system;
    return record;
}

// The lanes in their drawn order, "system/input:records" (system "?" for the
// shared slot, input "?" for the other inputs), read through the summary's lanes.
QString LanesDrawn(const timeline::TimelineSummary &summary)
{
    QStringList lanes;
    for (const int lane : summary.LaneOrder()) {
        const std::optional<std::int32_t> system = summary.SystemOfSlot(timeline::SlotOfLane(lane));
        const int input = timeline::InputLaneOf(lane);
        std::uint64_t records = 0;
        for (int column = 0; column < summary.Columns(); ++column)
            records += summary.Count(lane, column);
        // Input lanes count from 0 and inputs from 1, hence the plus one. A lane of system 4,
        // input 3 with two records reads "4/3:2".
        lanes << (system ? QString::number(*system) : QStringLiteral("?")) + QLatin1Char('/') +
                     (input == timeline::kOtherLane ? QStringLiteral("?") : QString::number(input + 1)) +
                     QLatin1Char(':') + QString::number(records);
    }
    return lanes.join(QLatin1Char(' '));
}

// Joins the encoded records with nothing between them, so the result can be a whole index file or
// the bytes to append to one.
QByteArray IndexBytes(const std::vector<samplegen::ArchiveRecord> &records)
{
    QByteArray bytes;
    for (const samplegen::ArchiveRecord &record : records) {
        const auto image = samplegen::EncodeIndexRecord(record);
        bytes.append(reinterpret_cast<const char *>(image.data()), static_cast<qsizetype>(image.size()));
    }
    return bytes;
}

// An index and a data file of kFrameBytes per record, opened as the window opens them.
struct Files {
    // Members are destroyed in reverse order, so the archive files go before the temporary folder
    // that holds them is removed.
    QTemporaryDir dir;
    archive::ArchiveFile index;
    archive::ArchiveFile data;
    // Built while both files are still empty; the constructor assigns them afterwards. The pair
    // shows the records because it refers to these members, so they must be declared before it.
    archive::PairArchive pair{data, index};

    // With dataBytes left at -1 the data file gets exactly one slot for each record. Tests whose
    // index grows later pass a larger size, so that the new frames already lie inside the file.
    explicit Files(const std::vector<samplegen::ArchiveRecord> &records, qint64 dataBytes = -1)
    {
        Write(QStringLiteral("a.IND"), IndexBytes(records), false);
        Write(
            QStringLiteral("a.dat"),
            QByteArray(dataBytes >= 0 ? dataBytes : static_cast<qint64>(records.size()) * kFrameBytes, '\0'),
            false);
        index = archive::OpenArchiveFile(Path(QStringLiteral("a.IND")));
        data = archive::OpenArchiveFile(Path(QStringLiteral("a.dat")));
    }
    std::string Path(const QString &name) const
    {
        return QFile::encodeName(dir.filePath(name)).toStdString();
    }
    // QVERIFY and QCOMPARE return from this helper and not from the calling test, which carries on
    // already marked as failed.
    void Write(const QString &name, const QByteArray &bytes, bool append)
    {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    void Resize(const QString &name, qint64 size) { QVERIFY(QFile::resize(dir.filePath(name), size)); }
};

// Steps the summary until it reports that it is done. The limit on rounds turns a summary that
// makes no progress into a failed check instead of a test that hangs.
void Build(timeline::TimelineSummary &summary, std::int64_t budget = 1'000'000)
{
    for (int i = 0; i < 1'000'000 && !summary.Step(budget); ++i) {
    }
    QVERIFY(summary.Done());
}

// The colour a column's flags give: red, orange, green or white.
char Described(std::uint8_t flags)
{
    // A column can carry several flags at once, so the order of these tests is the rule for what
    // is shown: damage hides a misplaced stamp, and that hides a good one.
    if (flags & timeline::kHasDamaged)
        return 'R';
    if (flags & timeline::kHasMisplaced)
        return 'O';
    if (flags & timeline::kHasGood)
        return 'G';
    // Reached when no record marks the column. It is kept apart from 'G' so that tests can tell a
    // filled-in column from one with a record.
    if (flags & timeline::kRecording)
        return 'g'; // green without a record: between two close ones
    return 'W';
}

} // namespace

// QtTest runs the private slots, and a slot with a _data twin runs once for each row of it. A test
// that is not declared here is not run.
class TimelineSummaryTest : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void stampKeyIsTheLabels_data();
    void stampKeyIsTheLabels();
    void columnOf_data();
    void columnOf();
    void firstKeyOfColumn();
    void frameOutsideData_data();
    void frameOutsideData();
    void columns_data();
    void columns();
    void badInput_data();
    void badInput();
    void slicesGiveTheSameSummary();
    void zoomedViewCountsOnlyItsTime();
    void growthAddsRecordsAndJudgesTheOldLastAgain();
    void shrinkRebuildsWithinTheFile();
    void failedFrameTurnsRed();
    void memoryStaysBounded();
    void medianInterval_data();
    void medianInterval();
    void columnsBetween_data();
    void columnsBetween();
    void gapText_data();
    void gapText();
    void gaps_data();
    void gaps();
    void gapAround();
    void appendedRecordsAreAddedNotRecounted_data();
    void appendedRecordsAreAddedNotRecounted();
    void lastCompleteColumnsStayWhileCounting();
    void systemsHaveLanesOfTheirOwn_data();
    void systemsHaveLanesOfTheirOwn();
    void sameInputOfTwoSystemsHasItsOwnGaps();
    void systemAppearingInGrowthGetsItsLanes();
};

void TimelineSummaryTest::classify_data()
{
    QTest::addColumn<Key>("lastGood");
    QTest::addColumn<Key>("stamp");
    QTest::addColumn<Key>("next");
    QTest::addColumn<StampKind>("kind");

    // The three keys are the last good stamp, the stamp being judged and the one after it. An
    // empty key stands for a missing neighbour or for a stamp that cannot be read.
    QTest::newRow("in order") << Key(10) << Key(20) << Key(30) << StampKind::Good;
    QTest::newRow("equal neighbours") << Key(20) << Key(20) << Key(20) << StampKind::Good;
    QTest::newRow("first record") << Key() << Key(20) << Key(30) << StampKind::Good;
    QTest::newRow("last record") << Key(10) << Key(20) << Key() << StampKind::Good;
    QTest::newRow("only record") << Key() << Key(20) << Key() << StampKind::Good;
    QTest::newRow("no stamp") << Key(10) << Key() << Key(30) << StampKind::Unplaceable;
    // 5 lies before the last good 20, which is enough; the next stamp does not matter here.
    QTest::newRow("earlier than the last good") << Key(20) << Key(5) << Key(30) << StampKind::Misplaced;
    // 1000 is past 30, and 30 is itself in order after 10, so the middle stamp is the one out of
    // place.
    QTest::newRow("later than a good next") << Key(10) << Key(1000) << Key(30) << StampKind::Misplaced;
    QTest::newRow("first, later than the next") << Key() << Key(1000) << Key(30) << StampKind::Misplaced;
    // The next stamp, 5, lies before the last good 10. It is the faulty one and cannot count
    // against 20.
    QTest::newRow("next is itself early: this one stays") << Key(10) << Key(20) << Key(5) << StampKind::Good;
    // A next record without a stamp gives nothing to compare with, so even a large jump from 10 to
    // 1000 is accepted.
    QTest::newRow("next without stamp") << Key(10) << Key(1000) << Key() << StampKind::Good;
}

void TimelineSummaryTest::classify()
{
    QFETCH(Key, lastGood);
    QFETCH(Key, stamp);
    QFETCH(Key, next);
    QFETCH(StampKind, kind);
    QCOMPARE(timeline::ClassifyStamp(lastGood, stamp, next), kind);
}

void TimelineSummaryTest::stampKeyIsTheLabels_data()
{
    QTest::addColumn<double>("stamp");
    // 50,829,000 ms past midnight is 14:07:09.
    QTest::newRow("afternoon") << Stamp(50'829'000);
    QTest::newRow("rounds to the next midnight") << kDay - 0.4 / 86'400'000.0;
    QTest::newRow("day zero") << 0.0;
    QTest::newRow("negative") << -1.25;
    // The whole part is zero although the value is negative, so the sign does not show in the day.
    QTest::newRow("negative fraction only") << -0.25;
    QTest::newRow("year 9999") << 2958465.99999;
    QTest::newRow("far past the plain range") << 3.0e7;
    // 1e15 days are about 8.6e22 ms, far beyond a 64-bit count.
    QTest::newRow("too large for milliseconds") << 1.0e15;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    QTest::newRow("not a number") << kNan;
}

void TimelineSummaryTest::stampKeyIsTheLabels()
{
    QFETCH(double, stamp);
    // The key exists exactly where the label writes a time, and names the time it writes.
    const RegionalFormats iso{QStringLiteral("yyyy-MM-dd"), QStringLiteral("HH:mm:ss"), QLocale::c()};
    QString label;
    bool written = true;
    try {
        // The label reports a bad stamp by throwing. The exception is noted, not treated as an
        // error, because the key must then be missing as well.
        label = FrameTimeText(stamp, iso);
    } catch (const InvalidFloatingPoint &) {
        written = false;
    }
    QCOMPARE(FrameTimeKey(stamp).has_value(), written);
    // The label shows whole seconds, so this comparison cannot see lost milliseconds. The
    // comparison of keys that follows can.
    if (written)
        QCOMPARE(FrameTimeText(timeline::OleDateOfKey(*FrameTimeKey(stamp)), iso), label);
    // And back: a key written as a stamp rounds to the same key.
    if (const Key key = FrameTimeKey(stamp))
        QCOMPARE(FrameTimeKey(timeline::OleDateOfKey(*key)), key);
}

// The view is cut into equal columns, and a time's column is its share of the span times the
// number of columns, rounded down.
void TimelineSummaryTest::columnOf_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("column");

    QTest::newRow("start") << 100.0 << 100.0 << 1000.0 << 10 << 0;
    // 99 of 1000 ms times 10 columns is 0.99, still column 0; one millisecond later the result is
    // exactly 1.
    QTest::newRow("just before a boundary") << 199.0 << 100.0 << 1000.0 << 10 << 0;
    QTest::newRow("on a boundary") << 200.0 << 100.0 << 1000.0 << 10 << 1;
    // The end works out as 10, one past the last column. It is drawn in column 9, because
    // otherwise the recording's last record would have no place.
    QTest::newRow("end is the last column") << 1100.0 << 100.0 << 1000.0 << 10 << 9;
    QTest::newRow("before") << 99.0 << 100.0 << 1000.0 << 10 << -1;
    QTest::newRow("after") << 1101.0 << 100.0 << 1000.0 << 10 << -1;
    // A recording with one distinct stamp has no span to divide by. That stamp still gets column 0
    // and other times get none.
    QTest::newRow("no span: the start") << 100.0 << 100.0 << 0.0 << 10 << 0;
    QTest::newRow("no span: elsewhere") << 101.0 << 100.0 << 0.0 << 10 << -1;
    QTest::newRow("no columns") << 100.0 << 100.0 << 1000.0 << 0 << -1;
}

void TimelineSummaryTest::columnOf()
{
    QFETCH(double, t);
    QFETCH(double, start);
    QFETCH(double, span);
    QFETCH(int, columns);
    QFETCH(int, column);
    QCOMPARE(timeline::ColumnOf(t, start, span, columns), column);
}

// The key returned for a column must be the boundary: itself not in an earlier column, while the
// key one millisecond before is.
void TimelineSummaryTest::firstKeyOfColumn()
{
    // Spans with columns narrower and wider than a millisecond, at real dates.
    const struct {
        double start;
        double span;
        int columns;
    } views[] = {
        {1000.0, 7.0, 1896}, {double(kDayKey), 86'400'000.0, 1896}, {double(kDayKey) + 0.5, 12345.7, 333}};
    for (const auto &view : views) {
        for (int column = 0; column < view.columns; ++column) {
            const std::int64_t key = timeline::FirstKeyOfColumn(view.start, view.span, view.columns, column);
            const int at = timeline::ColumnOf(double(key), view.start, view.span, view.columns);
            const int before = timeline::ColumnOf(double(key - 1), view.start, view.span, view.columns);
            // In a column narrower than a millisecond the first key may fall into a later column
            // or beyond the view's end, where ColumnOf gives -1.
            QVERIFY2(at >= column || at < 0, qPrintable(QString::number(column)));
            // For column 0 this means that the key before lies outside the view, since -1 is the
            // one result below 0.
            QVERIFY2(before < column, qPrintable(QString::number(column)));
        }
    }
}

void TimelineSummaryTest::frameOutsideData_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("outside");

    QTest::newRow("inside") << qint64(0) << 10 << false;
    QTest::newRow("ends at the end") << qint64(90) << 10 << false;
    // 91 + 10 is 101, one byte past the 100 that the test gives as the data file's length.
    QTest::newRow("ends past the end") << qint64(91) << 10 << true;
    QTest::newRow("negative offset") << qint64(-1) << 10 << true;
    QTest::newRow("zero size") << qint64(0) << 0 << true;
    QTest::newRow("negative size") << qint64(0) << -1 << true;
    // The sum of offset and size does not fit 64 bits here, so a check built on that sum could
    // wrap round and report the frame as inside.
    QTest::newRow("offset that would overflow") << std::numeric_limits<qint64>::max() << 10 << true;
}

void TimelineSummaryTest::frameOutsideData()
{
    QFETCH(qint64, offset);
    QFETCH(int, size);
    QFETCH(bool, outside);
    samplegen::ArchiveRecord record;
    record.datOffset = offset;
    record.frameSize = size;
    // The record passes through its encoded bytes, so offset and size are read the way they are
    // read from an index.
    archive::IndexRecord read;
    read.Raw = samplegen::EncodeIndexRecord(record);
    QCOMPARE(timeline::FrameOutsideData(read, 100), outside);
}

// 100 columns over 0..99,000 ms: record at ms lands in column ms / 1000 (the last in 99).
void TimelineSummaryTest::columns_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<int>("lane");
    QTest::addColumn<int>("column");
    QTest::addColumn<char>("colour");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("offScale");

    // Even seconds belong to input 1 and odd ones to input 2, so each input has a record every 2 s
    // and its lane has one in every second column.
    std::vector<samplegen::ArchiveRecord> plain;
    for (int s = 0; s < 100; ++s)
        plain.push_back(Rec(s * 1000LL, 1 + s % 2, s));
    QTest::newRow("first record, first column") << plain << 0 << 0 << 'G' << 1 << qint64(0);
    QTest::newRow("last record, last column") << plain << 1 << 99 << 'G' << 1 << qint64(0);
    // Input 2 starts at 1 s. Nothing precedes that record in its lane, so column 0 stays white and
    // is not filled in.
    QTest::newRow("other input's column is a gap") << plain << 1 << 0 << 'W' << 0 << qint64(0);

    // The records keep their times and change their input. Input 2 is left with 39 s and 61 s as
    // neighbours, 22 s apart and well past its threshold of 6 s.
    std::vector<samplegen::ArchiveRecord> gap = plain;
    for (int s = 40; s < 60; ++s)
        gap[s].inputNo = 1; // input 2 missing from 40 s to 60 s, input 1 doubled
    QTest::newRow("gap in input 2") << gap << 1 << 51 << 'W' << 0 << qint64(0);
    QTest::newRow("no gap in input 1") << gap << 0 << 51 << 'G' << 1 << qint64(0);

    std::vector<samplegen::ArchiveRecord> damaged = plain;
    damaged[30].datOffset = -5;
    damaged[70].frameSize = 0;
    // The data file has 1000 bytes. Frame 80 starts at 800 and ends at 811, which is inside; frame
    // 99 starts at 990 and ends at 1001, one byte too far.
    damaged[80].frameSize = 11; // ends one byte into the next frame: still inside
    damaged[99].frameSize = 11; // ends past the data file
    QTest::newRow("negative offset") << damaged << 0 << 30 << 'R' << 1 << qint64(0);
    QTest::newRow("zero size") << damaged << 0 << 70 << 'R' << 1 << qint64(0);
    QTest::newRow("inside the data file") << damaged << 0 << 80 << 'G' << 1 << qint64(0);
    QTest::newRow("past the end") << damaged << 1 << 99 << 'R' << 1 << qint64(0);

    std::vector<samplegen::ArchiveRecord> misplaced = plain;
    // Column 75 is an odd second, so input 1 has no record of its own there and the count of 1 is
    // this record alone.
    misplaced[20].frameTime = Stamp(75'000);     // late, on the axis: drawn in column 75
    misplaced[60].frameTime = Stamp(-3'600'000); // an hour early: off the axis
    misplaced[61].frameTime = kNan;
    // The two off the scale are the record an hour early and the one without a time. The late one
    // lies on the axis and is not among them.
    QTest::newRow("misplaced at its own time") << misplaced << 0 << 75 << 'O' << 1 << qint64(2);
    // Input 1's good records at 18 s and 22 s are within its threshold (3 x 2 s).
    QTest::newRow("its own column: recording at the input's pace")
        << misplaced << 0 << 20 << 'g' << 0 << qint64(2);
    // Shows that a misplaced stamp does not become the last good one. If it did, the records from
    // 21 s up to 75 s would be judged too early.
    QTest::newRow("neighbour of the misplaced") << misplaced << 0 << 22 << 'G' << 1 << qint64(2);

    std::vector<samplegen::ArchiveRecord> both = misplaced;
    both[20].frameSize = -1;
    QTest::newRow("damaged wins over misplaced") << both << 0 << 75 << 'R' << 1 << qint64(2);

    // The axis ends at 98,901 ms, so a column is 989.01 ms wide. Column 50 runs from 49,450.5 to
    // 50,439.5 ms and takes records 500 to 509.
    std::vector<samplegen::ArchiveRecord> dense;
    for (int i = 0; i < 1000; ++i)
        dense.push_back(Rec(i * 99LL, 1, i)); // ten records a column
    QTest::newRow("records per column") << dense << 0 << 50 << 'G' << 10 << qint64(0);
}

void TimelineSummaryTest::columns()
{
    QFETCH(Records, records);
    QFETCH(int, lane);
    QFETCH(int, column);
    QFETCH(char, colour);
    QFETCH(int, count);
    QFETCH(qint64, offScale);

    Files files(records);
    // The view's width is set before the archive is attached, and then the counting is stepped to
    // its end. Flags and counts are compared after that.
    timeline::TimelineSummary summary;
    summary.SetWholeView(100);
    summary.Attach(&files.pair);
    Build(summary);
    QVERIFY(summary.Axis().valid);
    QCOMPARE(summary.Axis().first, kDayKey);
    QCOMPARE(summary.OffScale(), offScale);
    QCOMPARE(Described(summary.Flags(lane, column)), colour);
    QCOMPARE(int(summary.Count(lane, column)), count);
}

void TimelineSummaryTest::badInput_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<bool>("axis");
    QTest::addColumn<quint32>("lanes");
    QTest::addColumn<qint64>("offScale");
    QTest::addColumn<int>("firstColumnCount"); // all lanes, column 0
    QTest::addColumn<int>("lastColumnCount");

    QTest::newRow("empty index") << std::vector<samplegen::ArchiveRecord>{} << false << 0u << qint64(0) << 0
                                 << 0;
    // The lane bits count from input 1 at bit 0, so input 3 is 0x4. With a single stamp the axis
    // is valid but has no length, and the record goes to column 0.
    QTest::newRow("single record") << std::vector{Rec(5, 3, 0)} << true << 0x4u << qint64(0) << 1 << 0;

    std::vector<samplegen::ArchiveRecord> broken;
    for (int i = 0; i < 5; ++i) {
        broken.push_back(Rec(0, 1, i));
        // Alternates two ways of having no key. Such records get no axis and no column, yet input
        // 1 still counts as present and all five are reported as off the scale.
        broken.back().frameTime = i % 2 ? kNan : 1.0e300;
    }
    QTest::newRow("all stamps broken") << broken << false << 0x1u << qint64(5) << 0 << 0;

    std::vector<samplegen::ArchiveRecord> same;
    for (int i = 0; i < 6; ++i)
        same.push_back(Rec(1000, 1 + i % 2, i));
    QTest::newRow("one distinct stamp: all in the first column")
        << same << true << 0x3u << qint64(0) << 6 << 0;

    // Inputs 1 to 16 take bits 0 to 15. The inputs 0, -7 and 17 share bit 16, which makes 17 bits
    // set, 0x1FFFF.
    std::vector<samplegen::ArchiveRecord> inputs;
    for (int i = 1; i <= 16; ++i)
        inputs.push_back(Rec(i * 1000LL, i, i - 1));
    inputs.push_back(Rec(17'000, 0, 16));
    inputs.push_back(Rec(18'000, -7, 17));
    inputs.push_back(Rec(19'000, 17, 18));
    QTest::newRow("17 distinct inputs and more") << inputs << true << 0x1FFFFu << qint64(0) << 1 << 1;

    // 36,525 days are about 3.2e12 ms, far more than 32 bits hold, so the axis arithmetic is tried
    // on a span that needs 64.
    std::vector<samplegen::ArchiveRecord> century = {Rec(0, 1, 0), Rec(0, 1, 1)};
    century[1].frameTime = kDay + 36525;
    QTest::newRow("a century") << century << true << 0x1u << qint64(0) << 1 << 1;
}

void TimelineSummaryTest::badInput()
{
    QFETCH(Records, records);
    QFETCH(bool, axis);
    QFETCH(quint32, lanes);
    QFETCH(qint64, offScale);
    QFETCH(int, firstColumnCount);
    QFETCH(int, lastColumnCount);

    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(1896);
    summary.Attach(&files.pair);
    Build(summary);
    QCOMPARE(summary.Axis().valid, axis);
    QCOMPARE(summary.LanesPresent(), lanes);
    QCOMPARE(summary.OffScale(), offScale);
    int first = 0;
    int last = 0;
    // The counts are added over all lanes of one system, the shared one for other inputs included,
    // so the test does not depend on which lane a record went to.
    for (int lane = 0; lane < timeline::kLaneCount; ++lane) {
        first += int(summary.Count(lane, 0));
        last += int(summary.Count(lane, 1895));
    }
    QCOMPARE(first, firstColumnCount);
    QCOMPARE(last, lastColumnCount);
}

void TimelineSummaryTest::slicesGiveTheSameSummary()
{
    // Enough records for merged blocks; a late stamp sits on a block boundary.
    std::vector<samplegen::ArchiveRecord> records;
    for (int i = 0; i < 300'000; ++i)
        records.push_back(Rec(i * 40LL, 1 + i % 16, i));
    // In order, record 4095 would stand at 163,800 ms. The next record at 163,840 ms shows that
    // 2,000,000 is late, and it may well be read in a different step.
    records[4095].frameTime = Stamp(2'000'000);
    records[131'072].frameTime = kNan;
    Files files(records);

    timeline::TimelineSummary whole;
    whole.SetWholeView(500);
    whole.Attach(&files.pair);
    Build(whole);

    timeline::TimelineSummary sliced;
    sliced.SetWholeView(500);
    sliced.Attach(&files.pair);
    int last = 0;
    int slices = 0;
    // 777 does not divide the sizes of the blocks, so the steps end at places that do not line up
    // with them. Carrying state from step to step is what is tested.
    while (!sliced.Step(777)) {
        // The percentage may not fall except back to 0, which allows a further pass over the
        // records to start anew.
        QVERIFY(sliced.Percent() >= last || sliced.Percent() == 0);
        last = sliced.Percent();
        ++slices;
    }
    QVERIFY(slices > 100);
    QCOMPARE(sliced.OffScale(), whole.OffScale());
    // The record without a stamp is the one off the scale. The late one has a place on the axis.
    QCOMPARE(sliced.OffScale(), qint64(1));
    for (int lane = 0; lane < timeline::kLaneCount; ++lane) {
        for (int column = 0; column < 500; ++column) {
            QCOMPARE(sliced.Count(lane, column), whole.Count(lane, column));
            QCOMPARE(sliced.Flags(lane, column), whole.Flags(lane, column));
        }
    }
    // The late stamp is misplaced, at its own time.
    const int lateColumn =
        timeline::ColumnOf(double(kDayKey + 2'000'000), whole.ViewStart(), whole.ViewSpan(), 500);
    QVERIFY(whole.Flags(timeline::LaneOfInput(records[4095].inputNo), lateColumn) & timeline::kHasMisplaced);
}

void TimelineSummaryTest::zoomedViewCountsOnlyItsTime()
{
    std::vector<samplegen::ArchiveRecord> records;
    for (int i = 0; i < 20'000; ++i)
        records.push_back(Rec(i * 100LL, 1, i));
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(100);
    summary.Attach(&files.pair);
    Build(summary);
    // 10 ms columns from 1,000,000 ms: one record every ten columns.
    summary.SetView(double(kDayKey + 1'000'000), 999.0, 100);
    Build(summary);
    QCOMPARE(summary.WholeView(), false);
    // The columns are 9.99 ms wide and the records 100 ms apart, so they fall into columns 0, 10,
    // 20 and so on up to 90. The next record, at 1000 ms, is past the span of 999.
    for (int column = 0; column < 100; ++column)
        QCOMPARE(int(summary.Count(0, column)), column % 10 == 0 ? 1 : 0);
    summary.SetWholeView(100);
    Build(summary);
    // The axis is 1,999,900 ms long, so a column is 19,999 ms wide and the first holds the records
    // from 0 to 19,900 ms. The zoom must leave no trace in this count.
    QCOMPARE(int(summary.Count(0, 0)), 200);
}

void TimelineSummaryTest::growthAddsRecordsAndJudgesTheOldLastAgain()
{
    // The stamp of 1000 is accepted for now because a last record has no successor to judge it by,
    // so the axis ends there.
    Files files({Rec(10, 1, 0), Rec(20, 1, 1), Rec(1000, 1, 2)});
    timeline::TimelineSummary summary;
    summary.SetWholeView(10);
    summary.Attach(&files.pair);
    Build(summary);
    QCOMPARE(summary.Axis().last, kDayKey + 1000);

    // The new record shows the old last one was late.
    files.Write(QStringLiteral("a.IND"), IndexBytes({Rec(30, 2, 3)}), true);
    // The data file grows along with the index; otherwise the new record's frame would lie outside
    // it and count as damaged.
    files.Write(QStringLiteral("a.dat"), QByteArray(kFrameBytes, '\0'), true);
    // Looks at the file sizes without waiting for the next step, so that Done turns false at once.
    summary.CheckFiles();
    QVERIFY(!summary.Done());
    Build(summary);
    QCOMPARE(summary.Records(), qint64(4));
    // 1000 is later than 30, and 30 is in order after 20, so the former last record becomes
    // misplaced and the axis shrinks back to 30.
    QCOMPARE(summary.Axis().last, kDayKey + 30);
    // Off the scale is measured against the axis and not the view: with the added room the view
    // reaches past 1000, yet that record still counts.
    QCOMPARE(summary.OffScale(), qint64(1));
    QCOMPARE(summary.LanesPresent(), 0x3u);
    // Seen growing, the whole view leaves room after the axis' end.
    QCOMPARE(summary.ViewSpan(), 20.0 + 1000.0);
    // 20 of 1020 ms over 10 columns is 0.2, so the new record of input 2 is expected in column 0.
    // The view is read from the summary because growth has changed it.
    QCOMPARE(int(summary.Count(
                 1, timeline::ColumnOf(double(kDayKey + 30), summary.ViewStart(), summary.ViewSpan(), 10))),
             1);
}

void TimelineSummaryTest::shrinkRebuildsWithinTheFile()
{
    std::vector<samplegen::ArchiveRecord> records;
    for (int i = 0; i < 50; ++i)
        records.push_back(Rec(i * 1000LL, 1, i));
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(50);
    summary.Attach(&files.pair);
    Build(summary);
    QCOMPARE(int(summary.Count(0, 49)), 1);

    // Half the index and most of the data file go: the rest is drawn again, damaged where it now is.
    files.Resize(QStringLiteral("a.IND"), 25 * 51 + 7);
    files.Resize(QStringLiteral("a.dat"), 10 * kFrameBytes);
    // CheckFiles is not called here, so stepping has to notice the smaller files and start again.
    Build(summary);
    QCOMPARE(summary.Records(), qint64(25));
    QCOMPARE(summary.Axis().last, kDayKey + 24'000);
    // The last column now belongs to record 24, whose frame starts at byte 240 of a data file that
    // ends at 100. Record 0 still has its frame.
    QCOMPARE(Described(summary.Flags(0, 49)), 'R');
    QCOMPARE(Described(summary.Flags(0, 0)), 'G');
}

void TimelineSummaryTest::failedFrameTurnsRed()
{
    std::vector<samplegen::ArchiveRecord> records;
    for (int i = 0; i < 10; ++i)
        records.push_back(Rec(i * 1000LL, 1, i));
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(10);
    summary.Attach(&files.pair);
    Build(summary);
    archive::IndexRecord read;
    read.Raw = samplegen::EncodeIndexRecord(records[4]);
    // Takes the record's position and its contents. The column turns red straight away, with no
    // Build in between.
    summary.NoteFailed(4, read);
    QCOMPARE(Described(summary.Flags(0, 4)), 'R');
    QVERIFY(summary.HasFailed(4));
    // The failure is held for a record and not for a range, so its neighbours stay unmarked.
    QVERIFY(!summary.HasFailed(3) && !summary.HasFailed(5));
    // Kept when counted again.
    summary.SetWholeView(10);
    Build(summary);
    QCOMPARE(Described(summary.Flags(0, 4)), 'R');
    QCOMPARE(Described(summary.Flags(0, 5)), 'G');
    // Forgotten for another archive.
    summary.ForgetFailed();
    summary.Attach(&files.pair);
    Build(summary);
    // The frame is sound as far as the index and the data file's length show. The red came from
    // the noted failure alone, so it goes with it.
    QCOMPARE(Described(summary.Flags(0, 4)), 'G');
}

void TimelineSummaryTest::memoryStaysBounded()
{
    // A sparse index of 2,000,000 zero records (all at day zero).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.IND"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Setting the length gives 102,000,000 zero bytes without writing them out.
        QVERIFY(file.resize(2'000'000LL * 51));
    }
    archive::ArchiveFile index = archive::OpenArchiveFile(QFile::encodeName(path).toStdString());
    const archive::ArchiveFile noData;
    const archive::PairArchive pair(noData, index);
    timeline::TimelineSummary summary;
    summary.SetWholeView(1920);
    summary.Attach(&pair);
    std::size_t peak = 0;
    // Memory is sampled after each unfinished step, because what the counting needs on the way may
    // exceed what is kept at the end.
    while (!summary.Step(100'000))
        peak = std::max(peak, summary.MemoryBytes());
    QCOMPARE(summary.Records(), qint64(2'000'000));
    QCOMPARE(int(summary.Count(0, 0)), 0); // input 0: lane "?"
    QCOMPARE(int(summary.Count(timeline::kOtherLane, 0)), 2'000'000);
    // Two MiB is about one byte for each of the 2,000,000 records. Keeping one 64-bit key for each
    // would already take 16 MB.
    QVERIFY2(peak < 2u * 1024 * 1024, qPrintable(QString::number(peak)));
}

// The threshold is three times the median but at least 2000 ms. Without intervals there is no
// median, and the least threshold applies.
void TimelineSummaryTest::medianInterval_data()
{
    QTest::addColumn<std::vector<qint64>>("intervals");
    QTest::addColumn<qint64>("median"); // -1: none
    QTest::addColumn<qint64>("threshold");

    QTest::newRow("none") << std::vector<qint64>{} << qint64(-1) << qint64(2000);
    QTest::newRow("25 a second") << std::vector<qint64>(99, 40) << qint64(40) << qint64(2000);
    // Of the two middle values, 20 and 30, the lower is taken and no average is formed.
    QTest::newRow("lower median of an even count")
        << std::vector<qint64>{10, 20, 30, 400} << qint64(20) << qint64(2000);
    QTest::newRow("a pause does not move it")
        << std::vector<qint64>{40, 40, 40, 600'000} << qint64(40) << qint64(2000);
    // Three times 500 is 1500, so the floor of 2000 still decides.
    QTest::newRow("just below the least threshold")
        << std::vector<qint64>{500, 500, 500} << qint64(500) << qint64(2000);
    // Past 512 ms the bins are 1/64 of an octave wide: 1000 ms stands as 1004, 60 s as 60,160.
    QTest::newRow("one a second") << std::vector<qint64>{1000, 1000, 990, 1010, 1000} << qint64(1004)
                                  << qint64(3012);
    QTest::newRow("one a minute") << std::vector<qint64>(5, 60'000) << qint64(60'160) << qint64(180'480);
    // A median of 0 is a real result and differs from having none, which the table writes as -1.
    QTest::newRow("zero intervals") << std::vector<qint64>{0, 0, 0} << qint64(0) << qint64(2000);
}

void TimelineSummaryTest::medianInterval()
{
    QFETCH(std::vector<qint64>, intervals);
    QFETCH(qint64, median);
    QFETCH(qint64, threshold);
    timeline::IntervalHistogram histogram;
    for (const qint64 interval : intervals)
        histogram.Add(interval);
    // One added and removed again changes nothing.
    histogram.Add(123'456);
    // Removing has to hit the same bin that adding used. A mistake there would leave the size or
    // the median changed.
    histogram.Remove(123'456);
    QCOMPARE(histogram.Size(), qint64(intervals.size()));
    const std::optional<std::int64_t> found = histogram.Median();
    QCOMPARE(found ? qint64(*found) : qint64(-1), median);
    QCOMPARE(qint64(timeline::GapThreshold(found)), threshold);
    for (const qint64 interval : intervals) {
        // Each bin's value is within 1 % of what falls into it.
        const qint64 value =
            timeline::IntervalHistogram::ValueOf(timeline::IntervalHistogram::BinOf(interval));
        // The division drops the fraction, so an interval below 100 ms allows no difference at
        // all: 40 must come back as exactly 40.
        QVERIFY2(std::abs(value - interval) <= interval / 100, qPrintable(QString::number(interval)));
    }
}

// The range covers the columns strictly between the columns of two times. An empty range is one
// whose last is below its first.
void TimelineSummaryTest::columnsBetween_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // 10 columns of 100 ms from 1000 ms.
    QTest::newRow("neighbouring columns: none between") << qint64(1050) << qint64(1150) << 1 << 0;
    QTest::newRow("same column") << qint64(1010) << qint64(1090) << 1 << 0;
    // 1050 falls in column 0 and 1450 in column 4, which leaves 1 to 3.
    QTest::newRow("three between") << qint64(1050) << qint64(1450) << 1 << 3;
    // A start before the view leaves no column of its own to skip, so the range begins at 0. 1250
    // is in column 2, so it ends at 1.
    QTest::newRow("from before the view") << qint64(500) << qint64(1250) << 0 << 1;
    QTest::newRow("to after the view") << qint64(1750) << qint64(5000) << 8 << 9;
    QTest::newRow("across the whole view") << qint64(0) << qint64(9000) << 0 << 9;
    // The times enclose part of the axis, but none of it is in view, so the range has to be empty
    // and must not be clamped to an edge column.
    QTest::newRow("both before") << qint64(0) << qint64(900) << 0 << -1;
    QTest::newRow("both after") << qint64(2100) << qint64(3000) << 10 << 9;
}

void TimelineSummaryTest::columnsBetween()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(int, first);
    QFETCH(int, last);
    const timeline::ColumnRange range = timeline::ColumnsBetween(a, b, 1000.0, 1000.0, 10);
    // For an empty range the exact bounds are left open; what is required is that a loop from
    // first to last does nothing.
    if (last < first) {
        QVERIFY(range.last < range.first);
        return;
    }
    QCOMPARE(range.first, first);
    QCOMPARE(range.last, last);
}

void TimelineSummaryTest::gapText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // 603 whole seconds are 10 minutes and 3 seconds; the 400 ms do not show.
    QTest::newRow("ten minutes three seconds") << qint64(603'400) << QStringLiteral("нет записи 10 мин 3 с");
    QTest::newRow("seconds") << qint64(2'000) << QStringLiteral("нет записи 2 с");
    QTest::newRow("an hour") << qint64(3'600'000) << QStringLiteral("нет записи 1 ч");
    // Parts that are zero are left out, here the minutes between hours and seconds.
    QTest::newRow("hours and seconds")
        << qint64(2 * 3'600'000 + 5'000) << QStringLiteral("нет записи 2 ч 5 с");
    QTest::newRow("days as hours") << qint64(50 * 3'600'000LL + 61'000)
                                   << QStringLiteral("нет записи 50 ч 1 мин 1 с");
}

void TimelineSummaryTest::gapText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(timeline::GapText(ms), text);
}

// Lane 0 over 100 columns; the pattern of each column, in the letters of Described.
void TimelineSummaryTest::gaps_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("lane");
    // The test compares this text letter by letter with the drawn lane, so it holds one letter for
    // each column.
    QTest::addColumn<QString>("pattern"); // a run: letter and count, e.g. "G1g98G1"

    // 5 s at 25 frames a second over 500 columns: 125 records, never a gap.
    std::vector<samplegen::ArchiveRecord> steady;
    for (int i = 0; i < 125; ++i)
        steady.push_back(Rec(i * 40LL, 1, i));
    // The last record is at 124 x 40 = 4960 ms, which is the whole span. Records are about four
    // columns apart, and 40 ms is far below the least threshold of 2000, so the columns between
    // are filled in.
    QString steadyPattern;
    {
        // Record i sits in column floor(i * 40 / 4960 * 500): the others are green without a record.
        std::vector<char> cells(500, 'g');
        for (int i = 0; i < 125; ++i)
            cells[std::min(499, int(std::floor(i * 40.0 / 4960.0 * 500)))] = 'G';
        for (char c : cells)
            steadyPattern += QLatin1Char(c);
    }
    QTest::newRow("25 frames a second") << steady << 500 << 0 << steadyPattern;

    // One a second for 100 s with a 10-minute pause after 50 s, over 100 columns of 7 s.
    std::vector<samplegen::ArchiveRecord> paused;
    // Record 49 stands at 49 s and record 50 at 650 s. The end is at 699 s, which gives columns of
    // 6.99 s.
    for (int i = 0; i < 100; ++i)
        paused.push_back(Rec(i * 1000LL + (i >= 50 ? 600'000 : 0), 1, i));
    {
        std::vector<char> cells(100, 'W');
        for (const auto &record : paused) {
            // A stamp is a fraction of a day and not exact, so it is rounded back to whole
            // milliseconds before its column is worked out.
            const double t = std::round((record.frameTime - kDay) * 86'400'000.0);
            cells[std::min(99, int(std::floor(t / 699'000.0 * 100)))] = 'G';
        }
        QString pattern;
        for (char c : cells)
            pattern += QLatin1Char(c);
        QTest::newRow("ten-minute pause stays white") << paused << 100 << 0 << pattern;
    }

    // Two inputs, input 2 offline from 20 s to 80 s and starting late at 10 s; 100 columns of 1 s.
    std::vector<samplegen::ArchiveRecord> two;
    for (int i = 0; i < 200; ++i) {
        const std::int64_t ms = i * 500LL; // each input every second, interleaved
        // Even positions are input 1 on the full second, odd ones input 2 on the half. Where input
        // 2 is to be silent its records are handed to input 1, so the index keeps one every 500
        // ms.
        const int input = 1 + i % 2;
        if (input == 2 && (ms < 10'000 || (ms > 20'000 && ms < 80'000)))
            two.push_back(Rec(ms, 1, i));
        else
            two.push_back(Rec(ms, input, i));
    }
    {
        // Input 2 at 10.5 s to 19.5 s and from 80.5 s on, 100 columns over 0..99.5 s: a record in
        // each of its columns 10..19 and 80..99, the rest white.
        QString pattern = QString(10, u'W') + QString(10, u'G') + QString(60, u'W') + QString(20, u'G');
        QTest::newRow("late start and offline") << two << 100 << 1 << pattern;
    }

    // One a second, then every 2.9 s (within 3 x the median), then every 3.2 s (past it).
    std::vector<samplegen::ArchiveRecord> paced;
    // After the loop t is already 1000 past the last record, at 30,000. Adding 1900 therefore puts
    // the next one 2900 ms after the record at 29,000.
    std::int64_t t = 0;
    for (int i = 0; i < 30; ++i, t += 1000)
        paced.push_back(Rec(t, 1, int(paced.size())));
    paced.push_back(Rec(t += 1900, 1, int(paced.size()))); // 2.9 s after the last
    paced.push_back(Rec(t += 3200, 1, int(paced.size()))); // 3.2 s after that
    for (int i = 0; i < 9; ++i)
        paced.push_back(Rec(t += 1000, 1, int(paced.size())));
    {
        // 100 columns over 0..t: the test's own columns for each stamp.
        std::vector<char> cells(100, 'W');
        std::vector<std::int64_t> stamps;
        for (const auto &record : paced)
            stamps.push_back(std::llround((record.frameTime - kDay) * 86'400'000.0));
        // Divides by t, which by now is the last record's time and so the whole span of 44,100 ms.
        // It has to be used after the last record was added.
        const auto col = [&](std::int64_t ms) {
            return std::min(99, int(std::floor(ms * 100.0 / double(t))));
        };
        for (std::size_t i = 0; i + 1 < stamps.size(); ++i) {
            // Nearly all intervals are 1000 ms, so the median stands as 1004 and the threshold is
            // 3012. The interval of 2900 is filled in and the one of 3200 stays white.
            if (stamps[i + 1] - stamps[i] <= 3012) // 3 x the median's bin value
                for (int c = col(stamps[i]) + 1; c < col(stamps[i + 1]); ++c)
                    cells[std::size_t(c)] = 'g';
        }
        for (const std::int64_t ms : stamps)
            cells[std::size_t(col(ms))] = 'G';
        QString pattern;
        for (char c : cells)
            pattern += QLatin1Char(c);
        // Guards the row itself: with wider columns neither letter might occur, and the comparison
        // would then say nothing about the threshold.
        QVERIFY(pattern.contains(QLatin1Char('g')) && pattern.contains(QLatin1Char('W')));
        QTest::newRow("three times the median") << paced << 100 << 0 << pattern;
    }
}

void TimelineSummaryTest::gaps()
{
    QFETCH(Records, records);
    QFETCH(int, columns);
    QFETCH(int, lane);
    QFETCH(QString, pattern);
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(columns);
    summary.Attach(&files.pair);
    Build(summary);
    QString drawn;
    for (int column = 0; column < columns; ++column)
        drawn += QLatin1Char(Described(summary.Flags(lane, column)));
    QCOMPARE(drawn, pattern);
    // Sliced in small steps: the same.
    timeline::TimelineSummary sliced;
    sliced.SetWholeView(columns);
    sliced.Attach(&files.pair);
    // Three records a step put many step ends between two neighbouring records of a lane, where
    // the earlier stamp has to be carried over.
    while (!sliced.Step(3)) {
    }
    for (int column = 0; column < columns; ++column)
        QCOMPARE(sliced.Flags(lane, column), summary.Flags(lane, column));
}

void TimelineSummaryTest::gapAround()
{
    // Input 1 every second, a pause of 10 min 3 s after 19 s; input 2 at 0 s, 1 s and the end only.
    std::vector<samplegen::ArchiveRecord> records;
    // Record 20 is at 20 s and record 21 is moved to 623 s, which makes the pause 603,000 ms. The
    // last record is then at 642 s.
    for (int i = 0; i < 41; ++i)
        records.push_back(Rec(i * 1000LL + (i >= 21 ? 603'000 - 1000 : 0), 1, i));
    records[0].inputNo = 2;
    records[1].inputNo = 2;
    records.back().inputNo = 2;
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(200);
    summary.Attach(&files.pair);
    Build(summary);
    const std::int64_t span = summary.Axis().last - summary.Axis().first;
    QCOMPARE(span, qint64(20'000 + 603'000 + 19'000));
    const int middle =
        timeline::ColumnOf(double(kDayKey + 300'000), summary.ViewStart(), summary.ViewSpan(), 200);
    // A gap is asked for by lane and column and is given as the keys of the records on either
    // side, not as the edges of white columns.
    const auto gap = summary.GapAround(0, middle);
    QVERIFY(gap);
    QCOMPARE(gap->first, kDayKey + 20'000);
    QCOMPARE(gap->second, kDayKey + 623'000);
    QCOMPARE(timeline::GapText(gap->second - gap->first), QStringLiteral("нет записи 10 мин 3 с"));
    // Input 2 has nothing from 1 s to the end.
    const auto whole = summary.GapAround(1, middle);
    QVERIFY(whole);
    // Input 2 has its second record at 1 s and its next at the very end, so its gap is the whole
    // span less 1000 ms.
    QCOMPARE(whole->second - whole->first, span - 1000);
    // A column with a record has no gap.
    QVERIFY(!summary.GapAround(0, 1));
    // Zoomed into the pause: the same gap, though no record is in view.
    summary.SetView(double(kDayKey + 100'000), 60'000.0, 50);
    Build(summary);
    const auto zoomed = summary.GapAround(0, 25);
    QVERIFY(zoomed);
    QCOMPARE(zoomed->first, kDayKey + 20'000);
    QCOMPARE(zoomed->second, kDayKey + 623'000);
}

// Records appended in steps while the summary builds and after: each growth adds
// only its own records, and every record ends up counted in its column.
void TimelineSummaryTest::appendedRecordsAreAddedNotRecounted_data()
{
    QTest::addColumn<bool>("whole");
    // The two views differ under growth: the whole view may change its span with the axis, while a
    // zoomed one keeps the span it was given.
    QTest::newRow("whole view") << true;
    QTest::newRow("zoomed view") << false;
}

void TimelineSummaryTest::appendedRecordsAreAddedNotRecounted()
{
    QFETCH(bool, whole);
    constexpr int kFirst = 20'000;
    constexpr int kSteps = 30;
    constexpr int kPerStep = 16;
    constexpr int kColumns = 400;
    std::vector<samplegen::ArchiveRecord> records;
    for (int i = 0; i < kFirst; ++i)
        records.push_back(Rec(i * 10LL, 1 + i % 4, i));
    // The data file gets its final length for 20,480 records at the start, so no appended record
    // counts as damaged and no change of its size disturbs the test.
    Files files(records, qint64(kFirst + kSteps * kPerStep) * kFrameBytes);
    const auto append = [&] {
        std::vector<samplegen::ArchiveRecord> more;
        for (int k = 0; k < kPerStep; ++k) {
            // The position goes on from the records already there, so stamps and inputs continue
            // the series without a break.
            const int i = int(records.size());
            more.push_back(Rec(i * 10LL, 1 + i % 4, i));
            records.push_back(more.back());
        }
        files.Write(QStringLiteral("a.IND"), IndexBytes(more), true);
    };

    timeline::TimelineSummary summary;
    summary.SetWholeView(kColumns);
    summary.Attach(&files.pair);
    // While it builds: appended between small slices.
    for (int step = 0; step < 5; ++step) {
        // Five steps of 1000 stay well below the 20,000 records, so each of these appends happens
        // while counting is still under way.
        QVERIFY(!summary.Step(1000));
        append();
    }
    Build(summary);
    if (!whole) {
        // The view runs from 150 s to 210 s and the last record to come is at 204.79 s, so records
        // appended later still fall into view.
        summary.SetView(double(kDayKey + 150'000), 60'000.0, kColumns);
        Build(summary);
    }
    // After it: each growth is done within a budget of its own records.
    for (int step = 5; step < kSteps; ++step) {
        append();
        // A budget of 16 covers the 16 new records and nothing else. Counting the older ones again
        // would not finish in one step.
        QVERIFY2(summary.Step(kPerStep), qPrintable(QString::number(step)));
    }
    QCOMPARE(summary.Records(), qint64(records.size()));

    // Every record in its column, as this test places it.
    std::vector<std::uint32_t> expected(std::size_t(4 * kColumns), 0);
    std::uint64_t inView = 0;
    for (const auto &record : records) {
        // Builds the key from the stamp without FrameTimeKey, so the expected columns do not rest
        // on the same conversion as the summary's.
        const double t = double(kDayKey) + std::round((record.frameTime - kDay) * 86'400'000.0);
        const int column = timeline::ColumnOf(t, summary.ViewStart(), summary.ViewSpan(), kColumns);
        if (column >= 0) {
            ++expected[std::size_t((record.inputNo - 1) * kColumns + column)];
            ++inView;
        }
    }
    QVERIFY(inView > 0);
    // In the whole view every record must have found a column; otherwise the loop above would have
    // passed over some without a sign.
    if (whole)
        QCOMPARE(inView, std::uint64_t(records.size()));
    for (int lane = 0; lane < 4; ++lane) {
        for (int column = 0; column < kColumns; ++column) {
            QCOMPARE(summary.Count(lane, column), expected[std::size_t(lane * kColumns + column)]);
            // The whole view may leave room after the last record, so columns that start past the
            // axis' end are excused. Up to there each input has a record every 40 ms and no column
            // may be white.
            if (double(summary.Axis().last) >= summary.ViewStart() + column * summary.ViewSpan() / kColumns)
                QVERIFY(summary.Flags(lane, column) & (timeline::kHasGood | timeline::kRecording));
        }
    }
    // The same as a summary built afresh over the same view.
    timeline::TimelineSummary fresh;
    // The start and span are taken over from the grown summary. A whole view could choose another
    // span, and the columns could then not be compared.
    fresh.SetView(summary.ViewStart(), summary.ViewSpan(), kColumns);
    fresh.Attach(&files.pair);
    Build(fresh);
    for (int lane = 0; lane < 4; ++lane)
        for (int column = 0; column < kColumns; ++column)
            QCOMPARE(summary.Flags(lane, column), fresh.Flags(lane, column));
}

void TimelineSummaryTest::lastCompleteColumnsStayWhileCounting()
{
    std::vector<samplegen::ArchiveRecord> records;
    for (int i = 0; i < 50'000; ++i)
        records.push_back(Rec(i * 40LL, 1, i));
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(100);
    summary.Attach(&files.pair);
    QVERIFY(!summary.Indexed()); // nothing complete before the first build
    Build(summary);
    const std::uint32_t before = summary.Count(0, 10);
    QVERIFY(before > 0);
    // Another width is counted: until it is done, the last complete columns are what is read.
    summary.SetWholeView(300);
    // 100 of 50,000 records are not enough to finish, so the new width is still being counted in
    // the checks that follow.
    QVERIFY(!summary.Step(100));
    QVERIFY(summary.Indexed());
    // Width and counts are read from the same finished set, so a reader that loops up to Columns
    // stays within what Count can answer.
    QCOMPARE(summary.Columns(), 100);
    QCOMPARE(summary.Count(0, 10), before);
    Build(summary);
    QCOMPARE(summary.Columns(), 300);
    // A data file cut short is counted again, and the old columns stay meanwhile.
    files.Resize(QStringLiteral("a.dat"), 100 * kFrameBytes);
    summary.CheckFiles();
    QVERIFY(!summary.Done());
    // The last frame is already gone from the file, but the columns read here are from before the
    // cut. They turn red when the recount is complete.
    QCOMPARE(Described(summary.Flags(0, 299)), 'G');
    Build(summary);
    QCOMPARE(Described(summary.Flags(0, 299)), 'R');
}

void TimelineSummaryTest::systemsHaveLanesOfTheirOwn_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<QString>("lanes");
    QTest::addColumn<int>("systems");

    // Each row: records as (system, input) pairs a second apart.
    const auto of = [](std::initializer_list<std::pair<int, int>> systemsAndInputs) {
        Records records;
        for (const auto &[system, input] : systemsAndInputs) {
            const int i = int(records.size());
            records.push_back(Rec(i * 1000LL, input, i, system));
        }
        return records;
    };
    QTest::newRow("one system: its inputs") << of({{4, 3}, {4, 1}, {4, 3}}) << "4/1:1 4/3:2" << 1;
    QTest::newRow("same input, two systems")
        << of({{1, 3}, {2, 3}, {1, 3}, {2, 3}, {2, 3}}) << "1/3:2 2/3:3" << 2;
    // System 7 comes first in the index but is drawn after system 2, and the inputs within a
    // system are sorted in the same way.
    QTest::newRow("by system number, not by first record")
        << of({{7, 2}, {2, 5}, {7, 1}, {2, 2}}) << "2/2:1 2/5:1 7/1:1 7/2:1" << 2;
    // Inputs 0 and -5 share the extra lane of system 1, while 17 and 0 share that of system 2.
    // Input 16 is the last with a lane of its own.
    QTest::newRow("other inputs per system")
        << of({{1, 0}, {2, 17}, {1, 16}, {2, 0}, {1, -5}}) << "1/16:1 1/?:2 2/?:2" << 2;
    QTest::newRow("negative and large system numbers")
        << of({{2147483647, 1}, {-3, 1}, {0, 1}}) << "-3/1:1 0/1:1 2147483647/1:1" << 3;
    // Past eight systems the rest share one more set of lanes, drawn last.
    QTest::newRow("ten systems") << of({{10, 1},
                                        {9, 1},
                                        {8, 1},
                                        {7, 1},
                                        {6, 1},
                                        {5, 1},
                                        {4, 1},
                                        {3, 1},
                                        {2, 1},
                                        {1, 2},
                                        {2, 1},
                                        {10, 1}})
                                 << "3/1:1 4/1:1 5/1:1 6/1:1 7/1:1 8/1:1 9/1:1 10/1:2 ?/1:2 ?/2:1" << 9;
}

void TimelineSummaryTest::systemsHaveLanesOfTheirOwn()
{
    QFETCH(Records, records);
    QFETCH(QString, lanes);
    QFETCH(int, systems);
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(40);
    summary.Attach(&files.pair);
    Build(summary);
    QCOMPARE(LanesDrawn(summary), lanes);
    // The shared set counts as one system: ten systems give eight sets of their own and one
    // shared, so 9.
    QCOMPARE(summary.Systems(), systems);
    // Each lane's place is its place in the order; lanes that do not occur have none.
    const std::vector<int> &order = summary.LaneOrder();
    // LaneOrder maps a row to its lane and RowOfLane maps back, so drawing and looking up by
    // position have to agree.
    for (std::size_t row = 0; row < order.size(); ++row)
        QCOMPARE(summary.RowOfLane(order[row]), int(row));
    int absent = 0;
    for (int lane = 0; lane < timeline::kMaxLanes; ++lane)
        absent += summary.RowOfLane(lane) < 0 ? 1 : 0;
    // Lanes without a record have row -1. Counting them over all possible lanes shows that no
    // other lane claims a row.
    QCOMPARE(absent, timeline::kMaxLanes - int(order.size()));
    // Sliced in steps of one record: the same lanes.
    timeline::TimelineSummary sliced;
    sliced.SetWholeView(40);
    sliced.Attach(&files.pair);
    // With one record a step, new systems turn up in different steps, and the order of the lanes
    // may not depend on that.
    while (!sliced.Step(1)) {
    }
    QCOMPARE(LanesDrawn(sliced), lanes);
}

void TimelineSummaryTest::sameInputOfTwoSystemsHasItsOwnGaps()
{
    // Input 1 of system 1 every second for a minute; input 1 of system 2 every
    // 4 s, but silent from 12 s to 48 s. Shared, system 1 would hide the pause.
    Records records;
    for (int s = 0; s <= 60; ++s) {
        records.push_back(Rec(s * 1000LL, 1, int(records.size()), 1));
        // System 2 gets records at 0, 4, 8, 12, 48, 52, 56 and 60 s, eight in all. Its pause of 36
        // s is three times its threshold of 12 s.
        if (s % 4 == 0 && (s <= 12 || s >= 48))
            records.push_back(Rec(s * 1000LL, 1, int(records.size()), 2));
    }
    Files files(records);
    timeline::TimelineSummary summary;
    summary.SetWholeView(60);
    summary.Attach(&files.pair);
    Build(summary);
    QCOMPARE(LanesDrawn(summary), QStringLiteral("1/1:61 2/1:8"));
    const int first = summary.LaneOrder()[0];
    const int second = summary.LaneOrder()[1];
    // Three times each lane's own pace (the intervals' bins are within 1 %).
    QVERIFY(std::abs(summary.GapThresholdOf(first) - 3000) <= 30);
    // The six intervals of 4 s outweigh the one of 36 s, so the pause does not raise the threshold
    // that is to detect it.
    QVERIFY(std::abs(summary.GapThresholdOf(second) - 12'000) <= 120);
    QString one;
    QString two;
    for (int column = 0; column < 60; ++column) {
        one += QLatin1Char(Described(summary.Flags(first, column)));
        two += QLatin1Char(Described(summary.Flags(second, column)));
    }
    // System 1 has a record in each column; the one at 60 s joins that of 59 s in the last.
    QCOMPARE(one, QString(60, QLatin1Char('G')));
    // Green between its records 4 s apart, white through the pause.
    QString expected;
    for (int column = 0; column < 60; ++column) {
        const bool record = column % 4 == 0 && (column <= 12 || column >= 48);
        expected += QLatin1Char(record ? 'G' : column < 12 || column > 48 ? 'g' : 'W');
    }
    expected[59] = QLatin1Char('G'); // the 60 s records fall in the last column
    QCOMPARE(two, expected);
    const int middle = 30;
    QVERIFY(!summary.GapAround(first, middle));
    const auto gap = summary.GapAround(second, middle);
    QVERIFY(gap);
    QCOMPARE(gap->first, kDayKey + 12'000);
    QCOMPARE(gap->second, kDayKey + 48'000);

    // A frame of system 2 that failed reddens its lane only.
    const auto failed =
        std::find_if(records.begin(), records.end(), [](const auto &r) { return r.systemNo == 2; });
    archive::IndexRecord read;
    read.Raw = samplegen::EncodeIndexRecord(*failed);
    // The distance from the start of the vector is the record's position in the index, since the
    // file was written in this order.
    summary.NoteFailed(failed - records.begin(), read);
    QCOMPARE(Described(summary.Flags(second, 0)), 'R');
    QCOMPARE(Described(summary.Flags(first, 0)), 'G');
}

void TimelineSummaryTest::systemAppearingInGrowthGetsItsLanes()
{
    // A recording of system 1 whose index grows with records of system 2: its lanes come
    // in, drawn as a summary built afresh draws them.
    Records records;
    for (int i = 0; i < 200; ++i)
        records.push_back(Rec(i * 100LL, 1 + i % 2, i, 1));
    // The data file has room for 400 frames, so the 260 records at the end are all inside it.
    Files files(records, 400 * kFrameBytes);
    timeline::TimelineSummary summary;
    summary.SetWholeView(100);
    summary.Attach(&files.pair);
    Build(summary);
    QCOMPARE(summary.Systems(), 1);
    QCOMPARE(LanesDrawn(summary), QStringLiteral("1/1:100 1/2:100"));
    Records more;
    // Of the 60 new records the 20 whose number divides by 3 go to system 3 and the other 40 to
    // system 1, which raises its input 2 from 100 to 140.
    for (int i = 200; i < 260; ++i)
        more.push_back(Rec(i * 100LL, 2, i, i % 3 == 0 ? 3 : 1));
    records.insert(records.end(), more.begin(), more.end());
    files.Write(QStringLiteral("a.IND"), IndexBytes(more), true);
    summary.CheckFiles();
    Build(summary);
    QCOMPARE(summary.Records(), qint64(260));
    QCOMPARE(summary.Systems(), 2);
    QCOMPARE(LanesDrawn(summary), QStringLiteral("1/1:100 1/2:140 3/2:20"));
    timeline::TimelineSummary fresh;
    // Uses the grown summary's own view, since growth can change the span of a whole view and the
    // columns have to match.
    fresh.SetView(summary.ViewStart(), summary.ViewSpan(), 100);
    fresh.Attach(&files.pair);
    Build(fresh);
    QCOMPARE(LanesDrawn(fresh), LanesDrawn(summary));
    // The lanes are taken from the fresh summary and used for both. Equal lane numbers are part of
    // what is checked, not just equal pictures.
    for (const int lane : fresh.LaneOrder())
        for (int column = 0; column < 100; ++column)
            QCOMPARE(summary.Flags(lane, column), fresh.Flags(lane, column));
}

QTEST_APPLESS_MAIN(TimelineSummaryTest)
#include "timeline_summary_test.moc"
