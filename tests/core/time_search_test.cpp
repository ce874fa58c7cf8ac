// Finding a record by time: the search key's rounding and the binary search
// over real index files, including stamps that cannot be rounded.
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "archive/PairArchive.h"
#include "core/TimeSearch.h"
#include "core/TimeText.h"
#include "tools/SampleArchive.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double March5th2004 = 38051; // days from 1899-12-30
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

// Builds a stamp as whole days plus the day's fraction. For 14:07:09 that is 50,829,000 ms of
// 86,400,000, or about 38051.5883. The parts are just summed, so values outside a clock's range
// carry over.
double At(int h, int m, int s, int ms = 0)
{
    return March5th2004 + (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

// UTC has no daylight saving change, so equal steps in these fields are equal steps in the key.
QDateTime Fields(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2004, 3, 5), QTime(h, m, s, ms), Qt::UTC);
}

// Writes an index of records with these stamps (and a tail of less than a record).
bool WriteStamps(const QString &indPath, const std::vector<double> &stamps)
{
    QByteArray bytes;
    for (double stamp : stamps) {
        samplegen::ArchiveRecord record;
        record.frameTime = stamp;
        const auto image = samplegen::EncodeIndexRecord(record, 0x5a);
        bytes.append(reinterpret_cast<const char *>(image.data()), qsizetype(image.size()));
    }
    bytes.append("tail", 4); // less than a record: never read
    QFile file(indPath);
    // A short write counts as failure too. The file closes when the function returns, so a caller
    // may open the index straight away.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TimeSearchTest : public QObject {
    Q_OBJECT

private slots:
    void keyRoundsAsTheLabel_data();
    void keyRoundsAsTheLabel();
    void keyRoundTrip();
    void search_data();
    void search();
    void goodStampRange_data();
    void goodStampRange();
    void searchOverPairs_data();
    void searchOverPairs();
};

void TimeSearchTest::keyRoundsAsTheLabel_data()
{
    QTest::addColumn<double>("stamp");
    QTest::addColumn<QDateTime>("fields");

    QTest::newRow("afternoon") << At(14, 7, 9) << Fields(14, 7, 9);
    QTest::newRow("milliseconds kept") << At(14, 7, 9, 250) << Fields(14, 7, 9, 250);
    // The stamp lies on 4 March by 0.4 ms. Rounding to the nearest millisecond must carry into the
    // date as well, which gives 5 March 00:00.
    QTest::newRow("0.4 ms before midnight is the next day")
        << March5th2004 - 0.4 / 86400000.0 << Fields(0, 0, 0);
    QTest::newRow("day zero") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // The whole part, -1, gives 29 December, and 0.25 is counted forward from its midnight to
    // 06:00. Plain subtraction from day zero would give 18:00 on the 28th.
    QTest::newRow("negative: time of day from the fraction's magnitude")
        << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC);
}

// Checks both directions: the stamp's key equals the key of the fields, and that key turns back
// into the same fields.
void TimeSearchTest::keyRoundsAsTheLabel()
{
    QFETCH(double, stamp);
    QFETCH(QDateTime, fields);
    const std::optional<std::int64_t> key = FrameTimeKey(stamp);
    QVERIFY(key.has_value());
    QCOMPARE(*key, TimeKeyOf(fields));
    QCOMPARE(DateTimeOfKey(*key), fields);
}

void TimeSearchTest::keyRoundTrip()
{
    // Where the label fails, there is no key either.
    for (double bad : {Nan, std::numeric_limits<double>::infinity(), 1e300, -1e300, 2e11})
        QVERIFY2(!FrameTimeKey(bad).has_value(), qPrintable(QString::number(bad)));
    // Keys before day zero still give a time of day from 0 up.
    const QDateTime early(QDate(1899, 12, 29), QTime(23, 59, 59, 999), Qt::UTC);
    // Keys count milliseconds evenly through day zero, so the last millisecond before it is -1.
    // Stamps do not run evenly there, because their negative fractions count forward.
    QCOMPARE(TimeKeyOf(early), -1);
    QCOMPARE(DateTimeOfKey(-1), early);
}

// The expected value is the position of the first record at or after the time. When there is none
// it equals the number of records, so 5 here and not -1.
void TimeSearchTest::search_data()
{
    QTest::addColumn<std::vector<double>>("stamps");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<qint64>("expected");

    const std::vector<double> seconds = {At(14, 0, 0), At(14, 0, 1), At(14, 0, 2), At(14, 0, 3),
                                         At(14, 0, 4)};
    QTest::newRow("before the first") << seconds << Fields(13, 0, 0) << qint64(0);
    QTest::newRow("exactly on one") << seconds << Fields(14, 0, 2) << qint64(2);
    // Half a second past record 2 gives 3: the search goes to the next record, not to the nearest.
    QTest::newRow("between two") << seconds << Fields(14, 0, 2, 500) << qint64(3);
    QTest::newRow("one millisecond after one") << seconds << Fields(14, 0, 2, 1) << qint64(3);
    QTest::newRow("after the last: none") << seconds << Fields(15, 0, 0) << qint64(5);
    QTest::newRow("equal stamps: the first of them")
        << std::vector<double>{At(14, 0, 0), At(14, 0, 1), At(14, 0, 1), At(14, 0, 1), At(14, 0, 2)}
        << Fields(14, 0, 1) << qint64(1);
    // Halving five records meets index 2 first. Its stamp has no key, so the search has to treat
    // it as earlier and go on to the right, where record 3 is the answer.
    QTest::newRow("NaN on the path counts as earlier")
        << std::vector<double>{At(14, 0, 0), At(14, 0, 1), Nan, At(14, 0, 3), At(14, 0, 4)}
        << Fields(14, 0, 2) << qint64(3);
    // This stamp is a finite number, unlike NaN, yet it has no key either. Comparing raw values
    // would make it later than the sought time and send the search to the left.
    QTest::newRow("huge stamp on the path counts as earlier")
        << std::vector<double>{At(14, 0, 0), At(14, 0, 1), 1e300, At(14, 0, 3), At(14, 0, 4)}
        << Fields(14, 0, 2) << qint64(3);
    QTest::newRow("one record, at it") << std::vector<double>{At(14, 0, 0)} << Fields(14, 0, 0) << qint64(0);
    QTest::newRow("one record, after it")
        << std::vector<double>{At(14, 0, 0)} << Fields(14, 0, 1) << qint64(1);
    // Position 0 doubles as the number of records here, so a caller has to compare the result with
    // the count before reading a record.
    QTest::newRow("empty index") << std::vector<double>{} << Fields(14, 0, 0) << qint64(0);
    // Out of order: still a boundary between an earlier record and one that is not.
    QTest::newRow("out of order") << std::vector<double>{At(14, 0, 0), At(14, 0, 1), At(14, 0, 9),
                                                         At(14, 0, 2), At(14, 0, 4), At(14, 0, 5),
                                                         At(14, 0, 6)}
                                  << Fields(14, 0, 3) << qint64(4);
}

void TimeSearchTest::search()
{
    QFETCH(std::vector<double>, stamps);
    QFETCH(QDateTime, time);
    QFETCH(qint64, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString indPath = dir.filePath(QStringLiteral("t.IND"));
    QVERIFY(WriteStamps(indPath, stamps));

    const archive::ArchiveFile index = archive::OpenArchiveFile(QFile::encodeName(indPath).toStdString());
    const std::int64_t count = archive::RecordCount(index);
    // The four extra bytes at the end of the file must not add a record.
    QCOMPARE(count, std::int64_t(stamps.size()));
    const archive::ArchiveFile noData;
    const std::int64_t found =
        FirstRecordAtOrAfter(archive::PairArchive(noData, index), count, TimeKeyOf(time));
    QCOMPARE(qint64(found), expected);
    // The boundary holds for what lies either side of it.
    if (found > 0) {
        const auto before = FrameTimeKey(stamps[std::size_t(found - 1)]);
        // A record without a key is allowed on the earlier side, which matches how the search
        // treats it.
        QVERIFY(!before || *before < TimeKeyOf(time));
    }
    if (found < count) {
        const auto at = FrameTimeKey(stamps[std::size_t(found)]);
        // The record found must have a key itself; a bad stamp may not be the answer even when it
        // stands at the boundary.
        QVERIFY(at && *at >= TimeKeyOf(time));
    }
}

// The look limits how many records are tried from each end, so a long run of bad stamps cannot
// cost a walk through the whole index.
void TimeSearchTest::goodStampRange_data()
{
    QTest::addColumn<std::vector<double>>("stamps");
    QTest::addColumn<qint64>("look");
    QTest::addColumn<QDateTime>("first"); // invalid: none
    QTest::addColumn<QDateTime>("last");

    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> seconds = {At(14, 0, 0), At(14, 0, 1), At(14, 0, 2)};
    QTest::newRow("all good") << seconds << qint64(10) << Fields(14, 0, 0) << Fields(14, 0, 2);
    QTest::newRow("bad at both ends") << std::vector<double>{Nan, 1e300, At(14, 0, 1), At(14, 0, 2), inf}
                                      << qint64(10) << Fields(14, 0, 1) << Fields(14, 0, 2);
    // First and last may be the same record, reached from both ends.
    QTest::newRow("one good record") << std::vector<double>{Nan, At(14, 0, 1), Nan} << qint64(10)
                                     << Fields(14, 0, 1) << Fields(14, 0, 1);
    QTest::newRow("none good") << std::vector<double>{Nan, inf} << qint64(10) << QDateTime() << QDateTime();
    // With a look of 2, positions 0, 1 and 3, 4 are tried. The good stamp at position 2 stays
    // unseen and both ends are empty.
    QTest::newRow("good only beyond the look")
        << std::vector<double>{Nan, Nan, At(14, 0, 1), Nan, Nan} << qint64(2) << QDateTime() << QDateTime();
    QTest::newRow("empty index") << std::vector<double>{} << qint64(10) << QDateTime() << QDateTime();
}

void TimeSearchTest::goodStampRange()
{
    QFETCH(std::vector<double>, stamps);
    QFETCH(qint64, look);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString indPath = dir.filePath(QStringLiteral("t.IND"));
    QVERIFY(WriteStamps(indPath, stamps));
    const archive::ArchiveFile index = archive::OpenArchiveFile(QFile::encodeName(indPath).toStdString());
    const archive::ArchiveFile noData;
    const archive::PairArchive archive(noData, index);
    const GoodStampRange range = FindGoodStampRange(archive, archive.Count(), look);
    // Turns the table's invalid date into an empty key, so that one comparison covers both the
    // found and the not found case.
    const auto keyOf = [](const QDateTime &fields) {
        return fields.isValid() ? std::optional<std::int64_t>(TimeKeyOf(fields)) : std::nullopt;
    };
    QCOMPARE(range.first, keyOf(first));
    QCOMPARE(range.last, keyOf(last));
}

// The generated main needs no more than the class declaration, so members may still be defined
// below it.
QTEST_APPLESS_MAIN(TimeSearchTest)
// Seconds from 10:00:00 on, count of them.
std::vector<double> Seconds(int from, int count)
{
    std::vector<double> stamps;
    for (int k = 0; k < count; ++k)
        stamps.push_back(At(10, 0, from + k));
    return stamps;
}

void TimeSearchTest::searchOverPairs_data()
{
    QTest::addColumn<std::vector<double>>("first");  // the first pair's stamps
    QTest::addColumn<std::vector<double>>("second"); // the second pair's
    QTest::addColumn<int>("second_");                // the time's seconds after 10:00:00
    QTest::addColumn<qint64>("expected");

    const std::vector<double> early = Seconds(0, 10); // 10:00:00 .. 10:00:09
    // Positions run on through the pairs: the second pair starts at 10, so its record for 10:00:15
    // is number 15.
    QTest::newRow("in order, in the second pair") << early << Seconds(10, 10) << 15 << qint64(15);
    QTest::newRow("in order, in the first pair") << early << Seconds(10, 10) << 3 << qint64(3);
    // Two recorders overlapping: the time lies in both, the first pair in order holds it.
    QTest::newRow("overlapping, in both") << early << Seconds(5, 10) << 7 << qint64(7);
    // The first pair ends at second 9. The second starts at second 5, so second 12 is its record
    // 7, and 10 + 7 gives 17.
    QTest::newRow("overlapping, only in the second") << early << Seconds(5, 10) << 12 << qint64(17);
    QTest::newRow("before both") << early << Seconds(5, 10) << -5 << qint64(0);
    // No pair reaches this time, and the result is the count of both pairs together.
    QTest::newRow("after both: none") << early << Seconds(5, 10) << 60 << qint64(20);
    std::vector<double> badLast = Seconds(0, 9);
    badLast.push_back(Nan);
    // The first pair's end has to be taken from its last good stamp, second 8. If the NaN hid that
    // end, the search could skip to the second pair, which starts at second 5.
    QTest::newRow("a first pair whose last stamp is no time") << badLast << Seconds(5, 10) << 4 << qint64(4);
}

void TimeSearchTest::searchOverPairs()
{
    QFETCH(std::vector<double>, first);
    QFETCH(std::vector<double>, second);
    QFETCH(int, second_);
    QFETCH(qint64, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString firstPath = dir.filePath(QStringLiteral("a.IND"));
    const QString secondPath = dir.filePath(QStringLiteral("b.IND"));
    QVERIFY(WriteStamps(firstPath, first));
    QVERIFY(WriteStamps(secondPath, second));
    const archive::ArchiveFile a = archive::OpenArchiveFile(QFile::encodeName(firstPath).toStdString());
    const archive::ArchiveFile b = archive::OpenArchiveFile(QFile::encodeName(secondPath).toStdString());
    const archive::ArchiveFile noData;
    // The recording is given pointers, so the files are declared before it and outlive it. Both
    // pairs can share one empty data file because the search reads indexes.
    const archive::FolderArchive recording({{&noData, &a}, {&noData, &b}});
    QCOMPARE(recording.Count(), std::int64_t(first.size() + second.size()));
    // The seconds are added to the key and not passed to Fields, since the row with -5 would make
    // an invalid clock time.
    const std::int64_t key = TimeKeyOf(Fields(10, 0, 0)) + std::int64_t(second_) * 1000;
    QCOMPARE(qint64(FirstRecordAtOrAfter(recording, recording.Count(), key)), expected);
}

#include "time_search_test.moc"
