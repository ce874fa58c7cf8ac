// Long playback: every frame of a 2,000-frame archive played forward by the
// real window's timer. Each playback runs in a child process of its own (this
// program started again with --play), so its peak memory and, in the sanitizer
// build, its leak report at exit belong to that playback alone.
#include "testing/TestSupport.h"
#include "window/Unit1.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

using testsupport::Find;
using testsupport::TempArchive;

namespace {

constexpr const char *kPlayArgument = "--play";
// Records stepped through before the peak is reset: by then every buffer a
// frame needs has reached its size, so what follows is the playback's own growth.
constexpr int kWarmUpRecords = 50;
constexpr int kShortRun = 500;
constexpr int kLongRun = 2000;
constexpr double kMaxPeakRatio = 1.10;

samplegen::ArchiveOptions Frames(int count)
{
    samplegen::ArchiveOptions options;
    options.frames = count;
    options.width = 160;
    options.height = 120;
    // Noise keeps the frames some kilobytes large, so that keeping a copy of
    // each would show in the peak.
    options.content = samplegen::Content::GradientNoise;
    return options;
}

// The child: opens the archive, warms up, plays it to the end and prints what
// it saw and its peak memory. Its exit status is 0 only when all went as expected;
// in the sanitizer build a leak found at exit makes it non-zero.
int Play(int &argc, char *argv[], const QString &datPath, const QString &indPath)
{
    testsupport::PrepareProcess();
    QApplication app(argc, argv);
    testsupport::PrepareApplication();
    TViewer_Form window;
    const QString problem = testsupport::OpenArchive(window, datPath, indPath);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "cannot open the archive: %s\n", qPrintable(problem));
        return 2;
    }
    testsupport::ModalAnswers noBoxes; // a box would fail the run instead of hanging it

    for (int i = 0; i < kWarmUpRecords; ++i)
        window.R1ButClick();
    window.LRewButClick();
    const bool reset = testsupport::ResetPeakResident();

    auto *revTimer = Find<QTimer>(window, QStringLiteral("RevTimer"));
    int ticks = 0;
    QObject::connect(revTimer, &QTimer::timeout, &window, [&ticks] { ++ticks; });
    testsupport::Click(window, QStringLiteral("RRevBut"));
    if (!testsupport::WaitUntilStopped(window, 30 * 60 * 1000)) {
        std::fprintf(stderr, "playback did not stop\n");
        return 4;
    }

    // The picture on screen is the last record's frame, decoded afresh here.
    const int last = int(window.State().CurrentIndex);
    const archive::IndexRecord &record = window.State().CurrentRecord;
    QFile dat(datPath);
    QByteArray frame;
    if (dat.open(QIODevice::ReadOnly) && dat.seek(record.DatOffset()))
        frame = dat.read(record.FrameSize());
    JpegImage reference;
    QImage expected;
    bool lastFrameShown = false;
    try {
        reference.Load(reinterpret_cast<const std::uint8_t *>(frame.constData()), std::size_t(frame.size()));
        reference.Decode(expected);
        lastFrameShown = !expected.isNull() && window.ShownPicture() == expected;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "the last frame does not decode: %s\n", e.what());
    }
    std::printf("ticks=%d last=%d lastFrameShown=%d boxes=%d reset=%d peakKb=%ld\n", ticks, last,
                int(lastFrameShown), int(noBoxes.seen().size()), int(reset), testsupport::PeakResidentKiB());
    std::fflush(stdout);
    return noBoxes.seen().isEmpty() ? 0 : 3;
}

struct PlaybackRun {
    int exitCode = -1;
    QString output;
    QString errors;
    std::map<QString, long> values; // the child's key=value report
};

} // namespace

class LongRunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void playsEveryFrameAndReleasesAll();
    void peakMemoryDoesNotGrowWithLength();

private:
    const PlaybackRun &PlaybackOf(int frames);

    std::map<int, std::unique_ptr<TempArchive>> archives_;
    std::map<int, PlaybackRun> playbacks_;
};

void LongRunTest::initTestCase()
{
    // Made here, not in the child, so that writing them stays out of its peak.
    for (int frames : {kShortRun, kLongRun}) {
        auto archive = std::make_unique<TempArchive>(Frames(frames));
        QVERIFY2(archive->ok(), qPrintable(archive->error()));
        archives_[frames] = std::move(archive);
    }
}

const PlaybackRun &LongRunTest::PlaybackOf(int frames)
{
    auto found = playbacks_.find(frames);
    if (found != playbacks_.end())
        return found->second;
    PlaybackRun &run = playbacks_[frames];
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#ifdef __SANITIZE_ADDRESS__
    // Freed blocks wait in the sanitizer's quarantine, which grows with every
    // frame freed up to its cap: the checker's memory, not the viewer's. A small
    // cap, full before the shorter run ends, still catches late use after free.
    QString asanOptions = environment.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asanOptions.isEmpty())
        asanOptions += u':';
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions + QStringLiteral("quarantine_size_mb=8"));
#endif
    child.setProcessEnvironment(environment);
    const TempArchive &archive = *archives_.at(frames);
    // The window tests' program runs the class its first argument names: this one.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("long_run_test"), QString::fromLatin1(kPlayArgument), archive.datPath(),
                 archive.indPath()});
    child.waitForFinished(-1); // the test's own time limit stands guard
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(-?\\d+)"));
    for (const QRegularExpressionMatch &match : pair.globalMatch(run.output))
        run.values[match.captured(1)] = match.captured(2).toLong();
    return run;
}

void LongRunTest::playsEveryFrameAndReleasesAll()
{
    const PlaybackRun &run = PlaybackOf(kLongRun);
    QVERIFY2(run.exitCode == 0,
             qPrintable(QStringLiteral("exit %1\n").arg(run.exitCode) + run.output + run.errors));
    // A leak report or any other sanitizer finding, even one that left the exit status alone.
    QVERIFY2(!run.errors.contains(QLatin1String("Sanitizer")), qPrintable(run.errors));
    // One tick per record after the first, and one more that stops on the last.
    QCOMPARE(run.values.at(QStringLiteral("ticks")), long(kLongRun));
    QCOMPARE(run.values.at(QStringLiteral("last")), long(kLongRun - 1));
    QCOMPARE(run.values.at(QStringLiteral("lastFrameShown")), 1L);
    QCOMPARE(run.values.at(QStringLiteral("boxes")), 0L);
}

void LongRunTest::peakMemoryDoesNotGrowWithLength()
{
    const PlaybackRun &shortRun = PlaybackOf(kShortRun);
    const PlaybackRun &longRun = PlaybackOf(kLongRun);
    for (const PlaybackRun *run : {&shortRun, &longRun}) {
        QVERIFY2(run->exitCode == 0, qPrintable(run->output + run->errors));
        QVERIFY2(run->values.count(QStringLiteral("peakKb")) && run->values.at(QStringLiteral("peakKb")) > 0,
                 qPrintable(run->output));
    }
    QCOMPARE(shortRun.values.at(QStringLiteral("ticks")), long(kShortRun));
    const double shortPeak = double(shortRun.values.at(QStringLiteral("peakKb")));
    const double longPeak = double(longRun.values.at(QStringLiteral("peakKb")));
    const double ratio = longPeak / shortPeak;
    qInfo("peak resident memory: %.0f kB for %d frames, %.0f kB for %d (ratio %.3f)", shortPeak, kShortRun,
          longPeak, kLongRun, ratio);
    QVERIFY2(ratio <= kMaxPeakRatio, qPrintable(QStringLiteral("ratio %1").arg(ratio)));
}

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kPlayArgument) == 0) {
        const QString datPath = QString::fromLocal8Bit(argv[2]);
        const QString indPath = QString::fromLocal8Bit(argv[3]);
        int childArgc = 1;
        return Play(childArgc, argv, datPath, indPath);
    }
    testsupport::PrepareProcess();
    QApplication app(argc, argv);
    testsupport::PrepareApplication();
    LongRunTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "long_run_test.moc"
