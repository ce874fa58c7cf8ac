#include "bench/GridBench.h"

#include "bench/BenchSupport.h"
#include "decode/DecodePool.h"
#include "decode/JpegImage.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/widgets/InputGrid.h"
#include "window/widgets/InputTile.h"

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <exception>
#include <fstream>
#include <thread>

#include <sys/resource.h>
#include <time.h>

namespace bench {
namespace {

// CPU milliseconds to decode one of the archive's frames at full size and at
// the reduction for a tile: the ceiling the reduction puts on the ratio, since
// the entropy decoding of every coefficient is the same at any scale.
struct DecodeCost {
    double fullMs = 0, reducedMs = 0;
    std::size_t bytes = 0; // of the frame
};

DecodeCost DecodeCosts(const samplegen::ArchiveOptions &options, QSize tile)
{
    const std::vector<std::uint8_t> pixels = samplegen::FramePixels(1, options);
    const std::vector<std::uint8_t> jpeg =
        samplegen::EncodeJpeg(pixels.data(), options.width, options.height, 3, options.quality);
    JpegImage image;
    image.Load(jpeg.data(), jpeg.size());
    QImage picture;
    constexpr int kTimes = 20;
    std::vector<double> full, reduced;
    for (int i = 0; i < kTimes; ++i) {
        double start = ThreadCpuMs();
        image.Decode(picture);
        full.push_back(ThreadCpuMs() - start);
        start = ThreadCpuMs();
        image.DecodeToCover(picture, tile.width(), tile.height());
        reduced.push_back(ThreadCpuMs() - start);
    }
    return {Median(full), Median(reduced), jpeg.size()};
}

template <class T> T *Child(TViewer_Form &form, const char *name)
{
    return form.findChild<T *>(QString::fromLatin1(name));
}

bool Choose(TViewer_Form &form, const char *item)
{
    auto *action = Child<QAction>(form, item);
    if (action == nullptr)
        return false;
    action->trigger();
    testsupport::Settle();
    return true;
}

struct Played {
    double seconds = -1; // from the click on RRevBut to the automatic stop and every tile drawn; -1 when it
                         // did not get there
    double cpuSeconds = 0;
    double windowCpuSeconds = 0; // of the window's thread alone
    int ticks = 0;
    int maxBehind = 0; // the most records of its input a tile was behind, seen after a tick
};

// Until the pool has drawn every tile it was given.
void DrainTiles(TViewer_Form &form)
{
    while (form.Decoders()->Pending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Plays forward from record 0 to the automatic stop. With inputs, after each
// tick: how many records of its input each tile is behind (inputs interleaved
// 1..inputs in order).
Played PlayThrough(TViewer_Form &form, int inputs = 0)
{
    auto *toStart = Child<QAbstractButton>(form, "LRewBut");
    auto *play = Child<QAbstractButton>(form, "RRevBut");
    auto *timer = Child<QTimer>(form, "RevTimer");
    Played played;
    if (!toStart || !play || !timer)
        return played;
    toStart->click();
    testsupport::Settle();
    QEventLoop loop;
    const QMetaObject::Connection tick = QObject::connect(timer, &QTimer::timeout, &loop, [&] {
        ++played.ticks;
        if (inputs > 0) {
            const std::int64_t index = form.State().CurrentIndex;
            for (int input = 1; input <= inputs; ++input) {
                const std::int64_t drawn = form.GridDrawnRecord(input);
                const std::int64_t latest = index - ((index % inputs) - (input - 1) + inputs) % inputs;
                if (drawn >= 0 && latest >= drawn)
                    played.maxBehind = std::max(played.maxBehind, int((latest - drawn) / inputs));
            }
        }
        if (!timer->isActive())
            loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit); // never hang on a broken window
    const double cpu = CpuSeconds();
    const double windowCpu = ThreadCpuMs();
    QElapsedTimer clock;
    clock.start();
    play->click();
    loop.exec();
    DrainTiles(form);
    QCoreApplication::sendPostedEvents(); // the last frame's paint
    played.seconds = timer->isActive() ? -1 : clock.nsecsElapsed() / 1e9;
    played.cpuSeconds = CpuSeconds() - cpu;
    played.windowCpuSeconds = (ThreadCpuMs() - windowCpu) / 1e3;
    QObject::disconnect(tick);
    return played;
}

// JPEG quality of the benchmark's frames: the entropy decoding that no
// reduction saves grows with it.
int gQuality = 80;
samplegen::Content gContent = samplegen::Content::Scene;
int gThreads = 2; // of the decoder pool, for every window made here

// A window whose grid decodes on gThreads threads.
void UseThreads(TViewer_Form &form)
{
    form.SetDecoderThreads(gThreads);
}

samplegen::ArchiveOptions Frames(int width, int height, int inputs, int frames)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = width;
    options.height = height;
    options.inputs = inputs;
    options.quality = gQuality;
    options.content = gContent;
    return options;
}

// Forward playback at the maximal pace, the grid and the single view taking turns.
bool GridAgainstSingle(const QTemporaryDir &dir, const char *gridItem, const char *label, int width,
                       int height, int inputs, int records, int runs)
{
    const QString dat = dir.filePath(QStringLiteral("%1.dat").arg(gridItem));
    const QString ind = dir.filePath(QStringLiteral("%1.IND").arg(gridItem));
    samplegen::WriteArchive(Local(dat), Local(ind), Frames(width, height, inputs, records));
    TViewer_Form form;
    UseThreads(form);
    if (!ShowAndOpen(form, dat, ind))
        return false;
    std::vector<double> grid, single, paired, gridCpu, singleCpu;
    for (int run = -1; run < runs; ++run) { // run -1 warms up both
        if (!Choose(form, "GridSingleItem"))
            return false;
        const Played one = PlayThrough(form);
        if (!Choose(form, gridItem))
            return false;
        const Played many = PlayThrough(form);
        if (one.seconds < 0 || many.seconds < 0) {
            std::fprintf(stderr, "%s: playback did not reach the end\n", label);
            return false;
        }
        if (run < 0)
            continue;
        single.push_back(one.ticks / one.seconds);
        grid.push_back(many.ticks / many.seconds);
        paired.push_back(grid.back() / single.back());
        singleCpu.push_back(one.cpuSeconds * 1e3 / one.ticks);
        gridCpu.push_back(many.cpuSeconds * 1e3 / many.ticks);
    }
    const QSize tile = Child<InputGrid>(form, "InputGrid")->TileSize();
    const DecodeCost cost = DecodeCosts(Frames(width, height, inputs, records), tile);
    std::printf("grid %s: play %.1f fps, single view %.1f fps, ratio %.2f on %d threads (paired runs: median "
                "%.2f)\n",
                label, Median(grid), Median(single), Median(grid) / Median(single), gThreads, Median(paired));
    std::printf(
        "  cpu a record: grid %.2f ms, single view %.2f ms, cpu ratio %.2f; one frame decoded alone: full"
        " %.2f ms, for a %dx%d tile %.2f ms (ratio %.2f); %zu KiB a frame\n",
        Median(gridCpu), Median(singleCpu), Median(singleCpu) / Median(gridCpu), cost.fullMs, tile.width(),
        tile.height(), cost.reducedMs, cost.fullMs / cost.reducedMs, cost.bytes / 1024);
    std::fflush(stdout);
    return true;
}

// 16 inputs at 25 frames a second each, played at x1 in the 4 x 4 grid: the
// frames repeat, the records' stamps run on.
bool GridPace(const QTemporaryDir &dir)
{
    constexpr int kInputs = 16, kPerSecond = 25, kSeconds = 10, kDistinct = 64;
    const QString dat = dir.filePath(QStringLiteral("pace.dat")),
                  ind = dir.filePath(QStringLiteral("pace.IND"));
    const std::vector<samplegen::ArchiveRecord> frames =
        samplegen::WriteArchive(Local(dat), Local(ind), Frames(1920, 1080, kInputs, kDistinct));
    const int records = kInputs * kPerSecond * kSeconds + 1;
    {
        std::ofstream index(Local(ind), std::ios::binary | std::ios::trunc);
        for (int i = 0; i < records; ++i) {
            samplegen::ArchiveRecord record = frames[static_cast<std::size_t>(i % kDistinct)];
            record.frameTime = frames.front().frameTime + i / double(kInputs * kPerSecond) / 86400.0;
            const auto bytes = samplegen::EncodeIndexRecord(record);
            index.write(reinterpret_cast<const char *>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
        }
        if (!index)
            return false;
    }
    const double recorded = double(records - 1) / (kInputs * kPerSecond);
    TViewer_Form form;
    UseThreads(form);
    if (!ShowAndOpen(form, dat, ind) || !Choose(form, "Speed1Item"))
        return false;
    for (const char *item : {"GridSingleItem", "Grid16Item"}) {
        if (!Choose(form, item))
            return false;
        const bool inGrid = item == std::string("Grid16Item");
        const Played played = PlayThrough(form, inGrid ? kInputs : 0);
        if (played.seconds < 0)
            return false;
        if (inGrid)
            std::printf(
                "grid pace x1 16 inputs 1920x1080: %.2f s for %.2f s recorded, window thread CPU %.0f %%,"
                " process CPU %.0f %%, on %d threads; a tile at most %d records behind\n",
                played.seconds, recorded, 100.0 * played.windowCpuSeconds / played.seconds,
                100.0 * played.cpuSeconds / played.seconds, gThreads, played.maxBehind);
        else
            std::printf(
                "  single view, pace x1 16 inputs 1920x1080: %.2f s for %.2f s recorded, CPU %.0f %%\n",
                played.seconds, recorded, 100.0 * played.cpuSeconds / played.seconds);
        std::fflush(stdout);
    }
    // At the maximal pace nothing waits for the tiles: how far they fall behind.
    if (!Choose(form, "SpeedMaxItem"))
        return false;
    const Played fast = PlayThrough(form, kInputs);
    std::printf(
        "  grid at the maximal pace: %d records in %.2f s, a tile at most %d records of its input behind\n",
        fast.ticks, fast.seconds, fast.maxBehind);
    return true;
}

// A click on the bar until all 16 tiles are repainted, at places far apart so
// every tile gets another record.
bool GridJump(const QTemporaryDir &dir, int runs)
{
    const QString dat = dir.filePath(QStringLiteral("jump.dat")),
                  ind = dir.filePath(QStringLiteral("jump.IND"));
    samplegen::WriteArchive(Local(dat), Local(ind), Frames(1920, 1080, 16, 160));
    TViewer_Form form;
    UseThreads(form);
    if (!ShowAndOpen(form, dat, ind) || !Choose(form, "Grid16Item"))
        return false;
    auto *bar = Child<QProgressBar>(form, "PB1");
    auto *grid = Child<InputGrid>(form, "InputGrid");
    if (bar == nullptr || grid == nullptr)
        return false;
    std::vector<double> ms, cpuMs;
    const int places[] = {10, 60, 30, 90, 50, 20, 80, 40, 70};
    for (int i = 0; i < std::max(runs, 1) * 3; ++i) {
        const int x = bar->width() * places[i % 9] / 100;
        QElapsedTimer clock;
        clock.start();
        const double cpu = CpuSeconds();
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(x, bar->height() / 2));
        DrainTiles(form);
        // Painted now, not at the loop's leisure.
        for (int input = 1; input <= 16; ++input)
            grid->Tile(input)->repaint();
        QCoreApplication::sendPostedEvents();
        ms.push_back(clock.nsecsElapsed() / 1e6);
        cpuMs.push_back((CpuSeconds() - cpu) * 1e3);
    }
    std::printf(
        "grid jump 4x4: %.1f ms on %d threads (1920x1080, median of %zu bar clicks; process cpu %.1f ms)\n",
        Median(ms), gThreads, ms.size(), Median(cpuMs));
    std::fflush(stdout);
    return true;
}

} // namespace

int RunGridBenchmark(int runs, int quality, bool noise, int threads)
{
    if (threads <= 0) {
        // On 2 threads, then on all cores (as the window chooses), when those differ.
        const int all = DecodePool::DefaultThreads();
        int status = RunGridBenchmark(runs, quality, noise, 2);
        if (all != 2)
            status |= RunGridBenchmark(runs, quality, noise, all);
        return status;
    }
    gThreads = threads;
    std::printf("grid lines on %d decoding threads (%u cores)\n", threads,
                std::thread::hardware_concurrency());
    gQuality = quality;
    gContent = noise ? samplegen::Content::GradientNoise : samplegen::Content::Scene;
    std::printf("grid lines: frames of %s at JPEG quality %d\n",
                noise ? "gradient and noise in every pixel (the decoder's worst case)" : "a street scene",
                quality);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    try {
        bool ok = GridAgainstSingle(dir, "Grid16Item", "4x4 1920x1080 colour", 1920, 1080, 16, 160, runs);
        ok = ok && GridAgainstSingle(dir, "Grid4Item", "2x2 1280x720 colour", 1280, 720, 4, 200, runs);
        ok = ok && GridPace(dir);
        ok = ok && GridJump(dir, runs);
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grid: %s\n", e.what());
        return 1;
    }
}

} // namespace bench
