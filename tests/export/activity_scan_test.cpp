// The activity search over an archive, from small fixtures whose truth is
// known: a square that enters a region at one record and leaves at another,
// on a gradient with sensor noise, while the light over the whole frame slowly
// brightens. Hits where the square is and nowhere else, the light ignored, the
// sample mode, damaged frames, cancel at once, a shrinking index, and the same
// results from `datview --activity`.
#include "archive/PairArchive.h"
#include "core/ActivitySearch.h"
#include "decode/DecodePool.h"
#include "export/ActivityCommand.h"
#include "export/ActivityScan.h"
#include "testing/CoreTestSupport.h"
#include "tools/SampleArchive.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fstream>
#include <memory>

namespace {

constexpr int kWidth = 160, kHeight = 96;
constexpr double kStart = 38051.58829861111; // 2004-03-05 14:07:09
constexpr double kStep = 0.2 / 86400.0;      // a record every 0.2 s

// Where the square is in record i, if anywhere: it is there from record
// `enter` to record `leave` (inclusive), moving 2 px right a record.
struct Event {
    int enter, leave, x, y;
};

struct Fixture {
    int records = 80;
    int inputs = 2;            // the square shows in input 1's frames only
    std::vector<Event> events; // in input 1's record numbers of the archive
    std::vector<int> damaged;  // records whose bytes are no JPEG
    bool grey = false;
    bool progressive = false;
    std::vector<int> small; // records whose frames are of half the size (the same light, no square)
};

std::vector<std::uint8_t> FramePixels(const Fixture &f, int record, int kWidth = ::kWidth,
                                      int kHeight = ::kHeight)
{
    const int components = f.grey ? 1 : 3;
    const bool small = kWidth != ::kWidth;
    std::vector<std::uint8_t> pixels(std::size_t(kWidth * kHeight * components));
    std::uint32_t seed = 977u * std::uint32_t(record) + 1;
    // The whole frame brightens half a level a record, and 40 levels at once at record 40.
    const int light = record / 2 + (record >= 40 ? 40 : 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 7) - 3;
            int value = 40 + x / 4 + y / 4 + light + noise;
            for (const Event &e : f.events)
                if (!small && record % f.inputs == 0 && record >= e.enter && record <= e.leave) {
                    const int left = e.x + 2 * (record - e.enter);
                    if (x >= left && x < left + 24 && y >= e.y && y < e.y + 24)
                        value = 235;
                }
            for (int c = 0; c < components; ++c)
                pixels[std::size_t((y * kWidth + x) * components + c)] =
                    std::uint8_t(std::clamp(value, 0, 255));
        }
    return pixels;
}

// Writes the fixture as dat and IND into dir; records of input k are those with i % inputs == k - 1.
bool WriteFixture(const Fixture &f, const QString &dat, const QString &ind)
{
    std::ofstream data(QFile::encodeName(dat).toStdString(), std::ios::binary | std::ios::trunc);
    std::vector<samplegen::ArchiveRecord> records;
    std::int64_t offset = 0;
    for (int i = 0; i < f.records; ++i) {
        std::vector<std::uint8_t> bytes;
        if (std::find(f.damaged.begin(), f.damaged.end(), i) != f.damaged.end()) {
            bytes.assign(300, 0x5A);
        } else if (std::find(f.small.begin(), f.small.end(), i) != f.small.end()) {
            const auto pixels = FramePixels(f, i, kWidth / 2, kHeight / 2);
            bytes = samplegen::EncodeJpeg(pixels.data(), kWidth / 2, kHeight / 2, f.grey ? 1 : 3, 85,
                                          f.progressive);
        } else {
            const auto pixels = FramePixels(f, i);
            bytes = samplegen::EncodeJpeg(pixels.data(), kWidth, kHeight, f.grey ? 1 : 3, 85, f.progressive);
        }
        data.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        samplegen::ArchiveRecord record;
        record.datOffset = offset;
        record.frameSize = std::int32_t(bytes.size());
        record.frameTime = kStart + i * kStep;
        record.inputNo = i % f.inputs + 1;
        record.systemNo = 1;
        records.push_back(record);
        offset += std::int64_t(bytes.size());
    }
    if (!data)
        return false;
    data.close();
    samplegen::WriteIndexFile(QFile::encodeName(ind).toStdString(), records);
    return true;
}

struct Scanned {
    std::vector<activity::Interval> intervals;
    ActivitySummary summary;
    std::vector<std::int64_t> damaged;
};

Scanned Scan(const QString &dat, const QString &ind, const ActivityParameters &parameters, int threads = 2,
             const std::function<void(ActivityScan &)> &started = {})
{
    const archive::ArchiveFile data = archive::OpenArchiveFile(QFile::encodeName(dat).toStdString());
    const archive::ArchiveFile index = archive::OpenArchiveFile(QFile::encodeName(ind).toStdString());
    const archive::PairArchive pair(data, index);
    DecodePool pool(threads);
    ActivityScan scan(pair, pool, parameters);
    Scanned out;
    QObject::connect(&scan, &ActivityScan::FrameDamaged, [&](std::int64_t r) { out.damaged.push_back(r); });
    QEventLoop loop;
    QObject::connect(&scan, &ActivityScan::Finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    scan.Start();
    if (started)
        started(scan);
    if (scan.Running())
        loop.exec();
    out.intervals = scan.Intervals();
    out.summary = scan.Summary();
    return out;
}

QString Describe(const std::vector<activity::Interval> &intervals)
{
    QStringList parts;
    for (const auto &i : intervals)
        parts << QStringLiteral("%1-%2 (%3 %)")
                     .arg(i.firstRecord)
                     .arg(i.lastRecord)
                     .arg(i.peak * 100, 0, 'f', 1);
    return parts.join(u' ');
}

using Intervals = QList<std::pair<int, int>>;

} // namespace

Q_DECLARE_METATYPE(activity::Region)

class ActivityScanTest : public QObject {
    Q_OBJECT

private slots:
    void hits_data()
    {
        QTest::addColumn<QList<int>>("events"); // enter, leave, x, y per event
        QTest::addColumn<activity::Region>("region");
        QTest::addColumn<int>("sample"); // -1: frame to frame
        QTest::addColumn<bool>("grey");
        QTest::addColumn<Intervals>("expected"); // first and last record of each interval

        // Input 1's records are the even ones. The square appears at its
        // first record and moves each record; the record after its last is
        // the change of its leaving.
        QTest::newRow("one event, whole frame")
            << QList<int>{20, 30, 10, 20} << activity::Region{} << -1 << false << Intervals{{20, 32}};
        QTest::newRow("two events, merged apart")
            << QList<int>{10, 16, 10, 10, 50, 60, 80, 50} << activity::Region{} << -1 << false
            << Intervals{{10, 18}, {50, 62}};
        QTest::newRow("region around the square")
            << QList<int>{20, 30, 10, 20} << activity::Region{0, 0, 80, 60} << -1 << false
            << Intervals{{20, 32}};
        QTest::newRow("region elsewhere: nothing")
            << QList<int>{20, 30, 10, 20} << activity::Region{100, 60, 60, 36} << -1 << false << Intervals{};
        QTest::newRow("light change alone: nothing")
            << QList<int>{} << activity::Region{} << -1 << false << Intervals{};
        QTest::newRow("grey frames") << QList<int>{20, 30, 10, 20} << activity::Region{} << -1 << true
                                     << Intervals{{20, 32}};
        // Against a sample without the square: every frame that shows it.
        QTest::newRow("sample: while it is there")
            << QList<int>{20, 30, 10, 20} << activity::Region{} << 4 << false << Intervals{{20, 30}};
        // One block cannot tell a light step from a change: the step at record 40 counts there.
        QTest::newRow("one-block region on its path")
            << QList<int>{20, 30, 10, 20} << activity::Region{40, 32, 8, 8} << -1 << false
            << Intervals{{24, 40}};
        QTest::newRow("four-block region on its path")
            << QList<int>{20, 30, 10, 20} << activity::Region{40, 32, 16, 16} << -1 << false
            << Intervals{{24, 32}};
    }

    void hits()
    {
        QFETCH(QList<int>, events);
        QFETCH(activity::Region, region);
        QFETCH(int, sample);
        QFETCH(bool, grey);
        QFETCH(Intervals, expected);
        Fixture f;
        f.grey = grey;
        for (qsizetype i = 0; i + 3 < events.size(); i += 4)
            f.events.push_back({events[i], events[i + 1], events[i + 2], events[i + 3]});
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        parameters.input = 1;
        parameters.region = region;
        if (sample >= 0)
            parameters.sampleRecord = sample;
        const Scanned got = Scan(dat, ind, parameters);
        QVERIFY(got.summary.error.isEmpty());
        QCOMPARE(got.summary.scanned, std::int64_t(f.records / 2));
        QCOMPARE(got.summary.skipped, std::int64_t(0));
        Intervals intervals;
        for (const auto &i : got.intervals)
            intervals.push_back({int(i.firstRecord), int(i.lastRecord)});
        QVERIFY2(intervals == expected, qPrintable(Describe(got.intervals)));
        for (const auto &i : got.intervals)
            QVERIFY(i.peak > 0 && i.peak <= 1);
    }

    // Frames a recorder may also write: progressive ones, some of another
    // size between (each compared only with frames of its own size), a region
    // that lies outside the smaller frames, an input of a single record.
    void unusualFrames_data()
    {
        QTest::addColumn<QList<int>>("events"); // enter, leave, x, y per event
        QTest::addColumn<activity::Region>("region");
        QTest::addColumn<QList<int>>("small"); // records at half the size
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("records");
        QTest::addColumn<Intervals>("expected");
        QTest::addColumn<int>("scanned");
        QTest::newRow("progressive frames") << QList<int>{20, 30, 10, 20} << activity::Region{}
                                            << QList<int>{} << true << 80 << Intervals{{20, 32}} << 40;
        // The light jumps by 40 levels at record 40, among the smaller frames.
        QTest::newRow("frames of another size between")
            << QList<int>{20, 30, 10, 20} << activity::Region{} << QList<int>{38, 40, 42, 44, 46} << false
            << 80 << Intervals{{20, 32}} << 40;
        QTest::newRow("progressive, of another size between")
            << QList<int>{20, 30, 10, 20} << activity::Region{} << QList<int>{38, 40, 42, 44, 46} << true
            << 80 << Intervals{{20, 32}} << 40;
        QTest::newRow("a region outside the smaller frames")
            << QList<int>{20, 30, 96, 60} << activity::Region{96, 56, 64, 40} << QList<int>{24, 26, 50, 52}
            << false << 80 << Intervals{{20, 32}} << 40;
        QTest::newRow("one record of the input")
            << QList<int>{} << activity::Region{} << QList<int>{} << false << 2 << Intervals{} << 1;
    }

    void unusualFrames()
    {
        QFETCH(QList<int>, events);
        QFETCH(activity::Region, region);
        QFETCH(QList<int>, small);
        QFETCH(bool, progressive);
        QFETCH(int, records);
        QFETCH(Intervals, expected);
        QFETCH(int, scanned);
        Fixture f;
        f.records = records;
        f.progressive = progressive;
        f.small.assign(small.begin(), small.end());
        for (qsizetype i = 0; i + 3 < events.size(); i += 4)
            f.events.push_back({events[i], events[i + 1], events[i + 2], events[i + 3]});
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        parameters.region = region;
        const Scanned got = Scan(dat, ind, parameters);
        QVERIFY(got.summary.error.isEmpty());
        QCOMPARE(got.summary.scanned, std::int64_t(scanned));
        QCOMPARE(got.summary.skipped, std::int64_t(0));
        Intervals intervals;
        for (const auto &i : got.intervals)
            intervals.push_back({int(i.firstRecord), int(i.lastRecord)});
        QVERIFY2(intervals == expected, qPrintable(Describe(got.intervals)));
    }

    // The same scan on 1, 2 and 5 threads finds the same intervals, peaks included.
    void sameOnAnyThreads()
    {
        Fixture f;
        f.records = 120;
        f.events = {{20, 30, 10, 20}, {70, 90, 0, 50}};
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        const Scanned one = Scan(dat, ind, parameters, 1);
        QVERIFY(!one.intervals.empty());
        for (int threads : {2, 5})
            QVERIFY(Scan(dat, ind, parameters, threads).intervals == one.intervals);
    }

    // A damaged frame is skipped and counted, and the next good frame is
    // compared with the last good one before it.
    void damagedFrames()
    {
        Fixture f;
        f.events = {{20, 30, 10, 20}};
        f.damaged = {8, 40, 41};
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        const Scanned got = Scan(dat, ind, parameters);
        QCOMPARE(got.summary.skipped, std::int64_t(2)); // 41 is input 2's
        QCOMPARE(got.summary.scanned, std::int64_t(38));
        QCOMPARE(got.damaged, (std::vector<std::int64_t>{8, 40}));
        QCOMPARE(got.intervals.size(), std::size_t(1));
        QCOMPARE(got.intervals[0].firstRecord, std::int64_t(20));
    }

    void cancelRightAfterTheStart()
    {
        Fixture f;
        f.events = {{20, 30, 10, 20}};
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        const Scanned got = Scan(dat, ind, parameters, 2, [](ActivityScan &scan) { scan.Cancel(); });
        QVERIFY(got.summary.cancelled);
        QVERIFY(got.intervals.empty());
        QCOMPARE(DecodePool::LiveJobs(), 0);
    }

    // An index cut short while the scan runs ends the stretch where it ends; a
    // sample that cannot be read is an error, not a crash.
    void shrinkingIndexAndBadSample()
    {
        Fixture f;
        f.records = 200;
        f.events = {{20, 30, 10, 20}};
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        const Scanned got =
            Scan(dat, ind, parameters, 2, [&](ActivityScan &) { QVERIFY(QFile::resize(ind, 51 * 100)); });
        QVERIFY(!got.summary.cancelled);
        QVERIFY(got.summary.scanned <= 100);
        parameters.sampleRecord = 5000;
        QVERIFY(!Scan(dat, ind, parameters).summary.error.isEmpty());
    }

    // The street of make_archive --content scene with its truth: at the
    // default sensitivity the hits cover the frames where an object is, and
    // hardly any other, in the whole frame and in the events' own regions.
    void sceneTruth_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("ownRegion");
        QTest::newRow("colour, whole frame") << false << false;
        QTest::newRow("grey, whole frame") << true << false;
        QTest::newRow("colour, each event's region") << false << true;
    }

    void sceneTruth()
    {
        QFETCH(bool, grey);
        QFETCH(bool, ownRegion);
        samplegen::ArchiveOptions options;
        options.frames = 480;
        options.width = 320;
        options.height = 180;
        options.inputs = 2;
        options.grey = grey;
        options.quality = 80;
        options.timeStep = 0.04 / 86400.0;
        options.content = samplegen::Content::SceneEvents;
        options.events = samplegen::SpreadSceneEvents(options, 2, 30);
        QCOMPARE(options.events.size(), std::size_t(4));
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("s.dat")),
                      ind = dir.filePath(QStringLiteral("s.IND"));
        samplegen::WriteArchive(QFile::encodeName(dat).toStdString(), QFile::encodeName(ind).toStdString(),
                                options);
        // Whole frame: every event of the input is truth. Own region: one scan
        // per event, in its region; the input's other event lies elsewhere.
        std::vector<std::pair<int, std::optional<samplegen::SceneEvent>>> scans;
        for (int input = 1; input <= 2; ++input)
            if (!ownRegion)
                scans.push_back({input, std::nullopt});
        if (ownRegion)
            for (const samplegen::SceneEvent &e : options.events)
                scans.push_back({e.input, e});
        for (const auto &[input, event] : scans) {
            ActivityParameters parameters;
            parameters.input = input;
            if (event)
                parameters.region = {event->x, event->y, event->width, event->height};
            const Scanned got = Scan(dat, ind, parameters);
            int truth = 0, covered = 0, other = 0, falseHits = 0;
            for (int record = input - 1; record < options.frames; record += 2) {
                bool hit = false;
                for (const activity::Interval &i : got.intervals)
                    hit = hit || (record >= i.firstRecord && record <= i.lastRecord);
                const bool inTruth = event ? record >= event->enter && record <= event->leave
                                           : samplegen::InSceneEvent(record, options);
                if (inTruth) {
                    ++truth;
                    covered += hit;
                } else {
                    ++other;
                    falseHits += hit;
                }
            }
            QVERIFY(truth > 0 && other > 0);
            QVERIFY2(covered >= truth * 95 / 100,
                     qPrintable(QStringLiteral("input %1: %2 of %3 truth frames; %4")
                                    .arg(input)
                                    .arg(covered)
                                    .arg(truth)
                                    .arg(Describe(got.intervals))));
            QVERIFY2(falseHits <= other * 2 / 100, qPrintable(QStringLiteral("input %1: %2 false of %3; %4")
                                                                  .arg(input)
                                                                  .arg(falseHits)
                                                                  .arg(other)
                                                                  .arg(Describe(got.intervals))));
        }
    }

    // `datview --activity` prints what the scan finds, with no display.
    void commandLine()
    {
        Fixture f;
        f.events = {{20, 30, 10, 20}, {50, 60, 80, 50}};
        QTemporaryDir dir;
        const QString dat = dir.filePath(QStringLiteral("a.dat")),
                      ind = dir.filePath(QStringLiteral("a.IND"));
        QVERIFY(WriteFixture(f, dat, ind));
        ActivityParameters parameters;
        const Scanned scanned = Scan(dat, ind, parameters);
        QCOMPARE(scanned.intervals.size(), std::size_t(2));

        const auto run = [&](const QStringList &arguments) {
            return testsupport::RunWithoutDisplay(QStringLiteral(DATVIEW_BINARY), arguments, dir.path());
        };
        testsupport::ProgramRun out =
            run({QStringLiteral("--activity"), dat, QStringLiteral("--input"), QStringLiteral("1")});
        QCOMPARE(out.exitCode, 0);
        QStringList lines = out.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        for (std::size_t i = 0; i < 2; ++i) {
            const activity::Interval &interval = scanned.intervals[i];
            const QStringList fields = lines[qsizetype(i)].split(u'\t');
            QCOMPARE(fields.size(), 5);
            QCOMPARE(fields[0].toLongLong(), interval.firstRecord);
            QCOMPARE(fields[1].toLongLong(), interval.lastRecord);
            QCOMPARE(fields[2], ActivityTimeText(kStart + double(interval.firstRecord) * kStep));
            QCOMPARE(fields[3], ActivityTimeText(kStart + double(interval.lastRecord) * kStep));
            QCOMPARE(fields[4], QString::number(interval.peak * 100, 'f', 1));
        }
        QVERIFY2(lines[2].contains(QStringLiteral("просмотрено: 40")), qPrintable(lines[2]));
        QVERIFY(lines[2].contains(QStringLiteral("пропущено повреждённых: 0")));
        QCOMPARE(ActivityTimeText(kStart), QStringLiteral("2004-03-05 14:07:09.000"));

        // A stretch of times: only the second event.
        out = run({QStringLiteral("--activity"), dat, QStringLiteral("--input"), QStringLiteral("1"),
                   QStringLiteral("--from"), QStringLiteral("2004-03-05 14:07:17"),
                   QStringLiteral("--region"), QStringLiteral("0,0,160,96")});
        QCOMPARE(out.exitCode, 0);
        lines = out.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].section(u'\t', 0, 0).toInt(), 50);

        // Usage errors are 2, a missing archive 1.
        for (const QStringList &bad :
             {QStringList{QStringLiteral("--activity"), dat},
              QStringList{QStringLiteral("--activity"), dat, QStringLiteral("--input"), QStringLiteral("17")},
              QStringList{QStringLiteral("--activity"), dat, QStringLiteral("--input"), QStringLiteral("1"),
                          QStringLiteral("--region"), QStringLiteral("1,2,0,4")},
              QStringList{QStringLiteral("--activity"), dat, QStringLiteral("--input"), QStringLiteral("1"),
                          QStringLiteral("--sensitivity"), QStringLiteral("0")},
              QStringList{QStringLiteral("--activity"), dat, QStringLiteral("--input"), QStringLiteral("1"),
                          QStringLiteral("--force")}}) {
            out = run(bad);
            QVERIFY2(out.exitCode == 2, qPrintable(bad.join(u' ') + QStringLiteral(": ") + out.err));
        }
        out = run({QStringLiteral("--activity"), dir.filePath(QStringLiteral("none.dat")),
                   QStringLiteral("--input"), QStringLiteral("1")});
        QCOMPARE(out.exitCode, 1);
    }
};

DATVIEW_GUILESS_TEST_MAIN(ActivityScanTest)
#include "activity_scan_test.moc"
