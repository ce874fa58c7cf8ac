// Forward playback through the real window against libjpeg alone.
//
// For each sample archive, in one process and interleaved so all see the same
// machine load: "library decode" is a plain libjpeg-turbo loop over the same
// frames with the viewer's settings and no code of the viewer (LibraryDecode.h);
// "decode" is ReadFrame + JpegImage of every record, the viewer's own decoding;
// "play" is the real window playing the archive from its first record to the
// automatic stop, timed from the first RevTimer tick. Medians of several runs;
// then a per-frame breakdown.
//
// Usage: playback [--runs N] [--frames N] [--only WxH] [--play-only] [--hide image,labels,bar]
//        playback --pace   (the recorded pace at x1 and x4; see PaceBench.h)
//        playback --grid [--runs N] [--quality Q] [--noise] [--threads T]   (the input grid against the
//        single view; see GridBench.h)
// After the four lines, the same process measures zoom, proportion and levels (LookBench.h).
// --play-only times the window alone, for running under a profiler; --hide
// plays with those controls hidden, to see what painting them costs.
#include "archive/ArchiveFile.h"
#include "bench/BenchSupport.h"
#include "bench/GridBench.h"
#include "bench/LibraryDecode.h"
#include "bench/LookBench.h"
#include "bench/PaceBench.h"
#include "core/TimeText.h"
#include "decode/JpegImage.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/widgets/AutoSizeLabel.h"
#include "window/widgets/PictureWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using bench::CpuSeconds;
using bench::Local;
using bench::ThreadCpuNs;

namespace {

struct Case {
    int width;
    int height;
    bool grey;
    int frames;
};

const Case kCases[] = {
    {640, 480, false, 300},
    {1280, 720, false, 240},
    {1920, 1080, false, 150},
    {704, 576, true, 300},
};

QString CaseName(const Case &c)
{
    return QStringLiteral("%1x%2 %3").arg(c.width).arg(c.height).arg(c.grey ? "grey" : "colour");
}

// Page faults so far: fresh memory touched, which steady playback should not need.
long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// ---- decoder alone ----

struct DecodeRun {
    double fps = 0;    // ReadFrame + Load + Decode
    double readUs = 0; // ReadIndexRecord + ReadFrame alone, per frame
    double cpuUs = 0;  // process CPU time per decoded frame
    double faults = 0; // page faults per frame
};

DecodeRun MeasureDecode(const QString &datPath, const QString &indPath)
{
    const archive::ArchiveFile dat = archive::OpenArchiveFile(Local(datPath));
    const archive::ArchiveFile ind = archive::OpenArchiveFile(Local(indPath));
    const std::int64_t count = archive::RecordCount(ind);
    archive::IndexRecord record;
    archive::FrameBuffer buffer;
    JpegImage jpeg(false); // a screen of more than 8 bits, as the window has offscreen
    QImage target;

    DecodeRun run;
    QElapsedTimer clock;
    clock.start();
    for (std::int64_t i = 0; i < count; ++i) {
        archive::ReadIndexRecord(ind, i, record);
        archive::ReadFrame(dat, record, buffer);
    }
    run.readUs = clock.nsecsElapsed() / 1e3 / static_cast<double>(count);

    const double cpu = CpuSeconds();
    const long faults = PageFaults();
    clock.start();
    for (std::int64_t i = 0; i < count; ++i) {
        archive::ReadIndexRecord(ind, i, record);
        archive::ReadFrame(dat, record, buffer);
        jpeg.Load(buffer);
        jpeg.Decode(target);
    }
    run.fps = static_cast<double>(count) / (clock.nsecsElapsed() / 1e9);
    run.cpuUs = (CpuSeconds() - cpu) * 1e6 / static_cast<double>(count);
    run.faults = static_cast<double>(PageFaults() - faults) / static_cast<double>(count);
    return run;
}

// ---- the window ----

// Times every paint event while it lives, per control: what painting costs in
// real playback, with the cache as decoding leaves it. Each paint is run from
// here and counted as handled, so nothing else about it changes.
class PaintClock : public QObject {
public:
    PaintClock(QObject *image, QObject *label1, QObject *label2, QObject *bar)
        : image_(image), label1_(label1), label2_(label2), bar_(bar)
    {
        qApp->installEventFilter(this);
    }
    ~PaintClock() override { qApp->removeEventFilter(this); }
    double imageNs = 0, labelsNs = 0, barNs = 0, otherNs = 0;
    double TotalNs() const { return imageNs + labelsNs + barNs + otherNs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || running_)
            return false;
        running_ = true;
        const double start = ThreadCpuNs();
        watched->event(event);
        const double ns = ThreadCpuNs() - start;
        running_ = false;
        if (watched == image_)
            imageNs += ns;
        else if (watched == label1_ || watched == label2_)
            labelsNs += ns;
        else if (watched == bar_)
            barNs += ns;
        else
            otherNs += ns;
        return true;
    }

private:
    QObject *image_, *label1_, *label2_, *bar_;
    bool running_ = false;
};

// Starts a clock at the first timer event of the watched timer, counts the
// events and adds up the CPU time of their handling (the window's tick),
// leaving out paints that run inside it (the bar repaints at once).
class TickClock : public QObject {
public:
    TickClock(QObject *timer, const PaintClock &paints) : timer_(timer), paints_(paints)
    {
        timer_->installEventFilter(this);
    }
    ~TickClock() override { timer_->removeEventFilter(this); }
    int ticks = 0;
    double tickNs = 0;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Timer)
            return false;
        if (ticks++ == 0)
            clock.start();
        const double start = ThreadCpuNs(), painted = paints_.TotalNs();
        watched->event(event);
        tickNs += ThreadCpuNs() - start - (paints_.TotalNs() - painted);
        return true;
    }

private:
    QObject *timer_;
    const PaintClock &paints_;
};

struct Window {
    TViewer_Form form;
    QAbstractButton *lRewBut = nullptr;
    QAbstractButton *rRevBut = nullptr;
    QTimer *revTimer = nullptr;
    PictureWidget *image1 = nullptr;
    QLabel *label1 = nullptr;
    QLabel *label2 = nullptr;
    QWidget *pb1 = nullptr;

    bool Find()
    {
        pb1 = form.findChild<QWidget *>(QStringLiteral("PB1"));
        lRewBut = form.findChild<QAbstractButton *>(QStringLiteral("LRewBut"));
        rRevBut = form.findChild<QAbstractButton *>(QStringLiteral("RRevBut"));
        revTimer = form.findChild<QTimer *>(QStringLiteral("RevTimer"));
        image1 = form.findChild<PictureWidget *>(QStringLiteral("Image1"));
        label1 = form.findChild<QLabel *>(QStringLiteral("Label1"));
        label2 = form.findChild<QLabel *>(QStringLiteral("Label2"));
        return lRewBut && rRevBut && revTimer && image1 && label1 && label2 && pb1;
    }
};

struct PlayRun {
    double fps = -1; // -1: playback did not run through every record
    double cpuUs = 0;
    double faults = 0;
    // Paint events and timer ticks per frame, CPU microseconds.
    double imageUs = 0, labelsUs = 0, barUs = 0, otherUs = 0, tickUs = 0;
};

// Plays from record 0 to the automatic stop.
PlayRun MeasurePlay(Window &w, int records)
{
    w.lRewBut->click();
    testsupport::Settle();

    PaintClock paints(w.image1, w.label1, w.label2, w.pb1);
    TickClock ticks(w.revTimer, paints);
    QEventLoop loop;
    // Connected after the window's own handler, so this sees the state it left.
    const auto stopped = QObject::connect(w.revTimer, &QTimer::timeout, &loop, [&] {
        if (!w.revTimer->isActive())
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // never hang on a broken window
    const double cpu = CpuSeconds();
    const long faults = PageFaults();
    w.rRevBut->click();
    loop.exec();
    QCoreApplication::sendPostedEvents(); // the last frame's paint
    const double seconds = ticks.clock.nsecsElapsed() / 1e9;
    PlayRun run;
    run.cpuUs = (CpuSeconds() - cpu) * 1e6 / records;
    run.faults = static_cast<double>(PageFaults() - faults) / records;
    run.imageUs = paints.imageNs / 1e3 / records;
    run.labelsUs = paints.labelsNs / 1e3 / records;
    run.barUs = paints.barNs / 1e3 / records;
    run.otherUs = paints.otherNs / 1e3 / records;
    run.tickUs = ticks.tickNs / 1e3 / records;
    QObject::disconnect(stopped);

    // Records 1..n-1, then the stopping tick shows n-1 again.
    if (ticks.ticks != records || w.form.State().CurrentIndex != records - 1 || w.revTimer->isActive())
        return run;
    run.fps = ticks.ticks / seconds;
    return run;
}

// Both labels' texts as a frame display builds and sets them (painting them
// is timed in playback), alternating between two records. Microseconds per frame.
double MeasureLabelTexts(Window &w, const QString &indPath)
{
    std::vector<archive::IndexRecord> records(2);
    {
        // The window holds the index locked; read the records from the bytes.
        QFile file(indPath);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray bytes = file.read(2 * static_cast<qint64>(archive::kRecordSize));
        if (bytes.size() != 2 * static_cast<qsizetype>(archive::kRecordSize))
            return -1;
        for (std::size_t r = 0; r < 2; ++r)
            for (std::size_t k = 0; k < archive::kRecordSize; ++k)
                records[r].Raw[k] =
                    static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(r * archive::kRecordSize + k)]);
    }
    const RegionalFormats formats = RegionalFormatsFrom(QLocale::system());
    constexpr int kFrames = 200;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kFrames; ++i) {
        const archive::IndexRecord &record = records[static_cast<std::size_t>(i % 2)];
        SetAutoSizedText(*w.label1,
                         QStringLiteral("Смещение в DAT файле = ") + QString::number(record.DatOffset()));
        SetAutoSizedText(*w.label2, QStringLiteral("Время ") + FrameTimeText(record.FrameTime(), formats) +
                                        QStringLiteral(" Система ") + QString::number(record.SystemNo()) +
                                        QStringLiteral(" : Вход ") + QString::number(record.InputNo()));
    }
    const double us = clock.nsecsElapsed() / 1e3 / kFrames;
    testsupport::Settle();
    return us;
}

bool CopyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

struct Options {
    int runs = 7;
    int frames = 0;        // 0: the case's own count
    bool playOnly = false; // the window alone, for running under a profiler
    QStringList hide;      // image, labels, bar: what a part costs, by playing without it
    QString only;
    bool grid = false;  // the grid lines alone
    int quality = 80;   // of the grid lines' frames
    bool noise = false; // the grid lines on noise frames instead of a scene
    int threads = 0;    // of the grid's decoder pool; 0: on 2, then on all cores
};

int RunCase(Case c, const Options &options, QTemporaryDir &dir)
{
    if (options.frames > 0)
        c.frames = options.frames;
    const QString name = CaseName(c);
    const QString base =
        dir.filePath(QStringLiteral("%1x%2%3").arg(c.width).arg(c.height).arg(c.grey ? "g" : "c"));
    const QString dat = base + QStringLiteral(".dat"), ind = base + QStringLiteral(".IND");
    // The window locks its pair; the decoder alone reads a copy meanwhile.
    const QString datCopy = base + QStringLiteral("-copy.dat"), indCopy = base + QStringLiteral("-copy.IND");

    samplegen::ArchiveOptions sample;
    sample.frames = c.frames;
    sample.width = c.width;
    sample.height = c.height;
    sample.grey = c.grey;
    sample.quality = 80;
    sample.content = samplegen::Content::GradientNoise;
    samplegen::WriteArchive(Local(dat), Local(ind), sample);
    if (!CopyFile(dat, datCopy) || !CopyFile(ind, indCopy)) {
        std::fprintf(stderr, "%s: cannot copy the archive\n", qPrintable(name));
        return 1;
    }

    Window w;
    if (!w.Find()) {
        std::fprintf(stderr, "%s: a control is missing from the window\n", qPrintable(name));
        return 1;
    }
    w.form.show();
    testsupport::Settle();
    const QString problem = testsupport::OpenArchive(w.form, dat, ind);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s: opening failed: %s\n", qPrintable(name), qPrintable(problem));
        return 1;
    }
    if (options.hide.contains(QLatin1String("image")))
        w.image1->hide();
    if (options.hide.contains(QLatin1String("labels"))) {
        w.label1->hide();
        w.label2->hide();
    }
    if (options.hide.contains(QLatin1String("bar")))
        w.pb1->hide();
    testsupport::Settle();

    // Warm-up: caches, first allocations, the page cache of both copies.
    MeasureDecode(datCopy, indCopy);
    if (MeasurePlay(w, c.frames).fps < 0) {
        std::fprintf(stderr, "%s: playback did not reach the end\n", qPrintable(name));
        return 1;
    }

    if (options.playOnly) {
        std::vector<double> fps, cpu, faults, image, labels;
        for (int r = 0; r < options.runs; ++r) {
            const PlayRun p = MeasurePlay(w, c.frames);
            fps.push_back(p.fps);
            cpu.push_back(p.cpuUs);
            faults.push_back(p.faults);
            image.push_back(p.imageUs);
            labels.push_back(p.labelsUs);
        }
        std::printf(
            "playback %s: play %.1f fps (per frame: cpu %.0f us, %.1f page faults, painting the picture"
            " %.0f us, the labels %.0f us)\n",
            qPrintable(name), bench::Median(fps), bench::Median(cpu), bench::Median(faults),
            bench::Median(image), bench::Median(labels));
        return 0;
    }

    std::vector<double> libraryFps, libraryReadUs, decodeFps, playFps, readUs, pairedRatio;
    std::vector<double> decodeCpu, playCpu, decodeFaults, playFaults;
    std::vector<double> imageUs, labelPaintUs, barUs, otherPaintUs, tickUs;
    for (int r = 0; r < options.runs; ++r) {
        const bench::LibraryRun library = bench::DecodeWithLibrary(Local(datCopy), Local(indCopy));
        if (library.fps < 0) {
            std::fprintf(stderr, "%s: libjpeg alone could not decode the archive\n", qPrintable(name));
            return 1;
        }
        libraryFps.push_back(library.fps);
        libraryReadUs.push_back(library.readUs);
        const DecodeRun d = MeasureDecode(datCopy, indCopy);
        decodeFps.push_back(d.fps);
        readUs.push_back(d.readUs);
        decodeCpu.push_back(d.cpuUs);
        decodeFaults.push_back(d.faults);
        const PlayRun p = MeasurePlay(w, c.frames);
        if (p.fps < 0) {
            std::fprintf(stderr, "%s: playback did not reach the end\n", qPrintable(name));
            return 1;
        }
        playFps.push_back(p.fps);
        playCpu.push_back(p.cpuUs);
        playFaults.push_back(p.faults);
        pairedRatio.push_back(p.fps / library.fps);
        imageUs.push_back(p.imageUs);
        labelPaintUs.push_back(p.labelsUs);
        barUs.push_back(p.barUs);
        otherPaintUs.push_back(p.otherUs);
        tickUs.push_back(p.tickUs);
    }
    if (w.form.ShownPicture().size() != QSize(c.width, c.height)) {
        std::fprintf(stderr, "%s: the picture shown is not the frame\n", qPrintable(name));
        return 1;
    }

    std::vector<double> labelTextUs;
    for (int r = 0; r < 3; ++r)
        labelTextUs.push_back(MeasureLabelTexts(w, ind));

    const double play = bench::Median(playFps), decode = bench::Median(decodeFps);
    const double read = bench::Median(readUs), paint = bench::Median(imageUs);
    const double labels = bench::Median(labelTextUs) + bench::Median(labelPaintUs);
    const double decodeOnly = 1e6 / decode - read;
    const double rest = 1e6 / play - read - decodeOnly - paint - labels;
    const double library = bench::Median(libraryFps), libraryRead = bench::Median(libraryReadUs);
    std::printf("playback %s: play %.1f fps, library decode %.1f fps, ratio %.2f\n", qPrintable(name), play,
                library, play / library);
    std::printf("  per frame: read %.0f us, decode %.0f us, paint %.0f us, labels %.0f us, rest %.0f us\n",
                read, decodeOnly, paint, labels, rest);
    std::printf("  libjpeg alone: %.0f us a frame (read %.0f us, decode %.0f us); the viewer's decoding"
                " alone: %.1f fps, %.0f us a frame\n",
                1e6 / library, libraryRead, 1e6 / library - libraryRead, decode, 1e6 / decode);

    // The same in CPU time of this process, which the machine's other load
    // disturbs less: where the rest goes.
    const double cpuPlay = bench::Median(playCpu), cpuDecode = bench::Median(decodeCpu);
    const double tick = bench::Median(tickUs), bar = bench::Median(barUs),
                 other = bench::Median(otherPaintUs);
    const double labelPaint = bench::Median(labelPaintUs);
    QStringList runs;
    for (double f : playFps)
        runs.append(QString::number(f, 'f', 0));
    std::printf("  cpu per frame: play %.0f us = tick %.0f (decoding alone %.0f, label texts %.0f) + painting"
                " %.0f (picture %.0f, labels %.0f, bar %.0f, other %.0f) + event loop %.0f; cpu ratio %.2f\n",
                cpuPlay, tick, cpuDecode, bench::Median(labelTextUs), paint + labelPaint + bar + other, paint,
                labelPaint, bar, other, cpuPlay - tick - paint - labelPaint - bar - other,
                cpuDecode / cpuPlay);
    std::printf(
        "  page faults a frame: play %.1f, decode %.1f; paired ratio to the library %.2f; play runs %s fps\n",
        bench::Median(playFaults), bench::Median(decodeFaults), bench::Median(pairedRatio),
        qPrintable(runs.join(u' ')));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenPlatform();
    bench::QuietOffscreenWarnings();
    QApplication app(argc, argv);
    Options options;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--pace"))
            return bench::RunPaceBenchmark();
        if (args[i] == QLatin1String("--grid")) {
            options.grid = true;
            continue;
        }
        if (args[i] == QLatin1String("--noise")) {
            options.noise = true;
        } else if (args[i] == QLatin1String("--play-only")) {
            options.playOnly = true;
        } else if (args[i] == QLatin1String("--runs")) {
            options.runs = std::max(1, value.toInt());
            ++i;
        } else if (args[i] == QLatin1String("--frames")) {
            options.frames = std::max(2, value.toInt());
            ++i;
        } else if (args[i] == QLatin1String("--threads")) {
            options.threads = std::clamp(value.toInt(), 1, 64);
            ++i;
        } else if (args[i] == QLatin1String("--quality")) {
            options.quality = std::clamp(value.toInt(), 1, 100);
            ++i;
        } else if (args[i] == QLatin1String("--only")) {
            options.only = value;
            ++i;
        } else if (args[i] == QLatin1String("--hide")) {
            options.hide = value.split(u',');
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: playback [--runs N] [--frames N] [--only WxH] [--play-only]"
                         " [--hide image,labels,bar] | --pace | --grid [--runs N] [--quality Q] [--noise]"
                         " [--threads T]\n");
            return 2;
        }
    }
    if (options.grid)
        return bench::RunGridBenchmark(options.runs, options.quality, options.noise, options.threads);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary directory\n");
        return 1;
    }
    int status = 0;
    for (const Case &c : kCases) {
        if (!options.only.isEmpty() && !CaseName(c).startsWith(options.only))
            continue;
        try {
            status |= RunCase(c, options, dir);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(CaseName(c)), e.what());
            status = 1;
        }
    }
    // Zoom, proportion and levels against the plain view, after the four lines.
    if (!options.playOnly && options.hide.isEmpty() &&
        (options.only.isEmpty() || QStringLiteral("1920x1080 colour").startsWith(options.only)))
        status |= bench::RunLookBenchmark(options.runs);
    return status;
}
