// The time strip on a 10,000,000-record index: building its summary in the
// window's slices (with the longest stall of the event loop meanwhile) against
// reading the index alone, painting 16 lanes over 1920 columns at four zoom
// depths, a click on the strip until the frame is shown, and the summary's
// memory. The index is the size bench/scale opens, written in full: 16 inputs
// interleaved, each at 25 frames a second, with gaps. Then an index of
// 2,000,000 records that grows by 400 records a second for 10 s while the
// strip is shown: how long after the last append the strip is complete, and
// the longest stall meanwhile.
//
// Usage: timeline
#include "window/widgets/TimeLine.h"
#include "archive/ArchiveFile.h"
#include "bench/BenchSupport.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using bench::Local;
using bench::ThreadCpuMs;

namespace {

constexpr std::int64_t kRecords = 10'000'000;
constexpr int kInputs = 16;
constexpr int kPlotWidth = 1920;
constexpr int kPaints = 100;
constexpr int kClicks = 21;
constexpr double kMsPerDay = 86'400'000.0;

// Record i: input 1 + i % 16, the 16 inputs stamped together every 40 ms; a
// ten-minute gap in all inputs every 1,000,000 records, and input 7 offline
// (its slot taken by input 8) through the fourth million.
samplegen::ArchiveRecord RecordAt(const std::vector<samplegen::ArchiveRecord> &frames, std::int64_t i)
{
    samplegen::ArchiveRecord record =
        frames[static_cast<std::size_t>(i % static_cast<std::int64_t>(frames.size()))];
    const std::int64_t tick = i / kInputs;
    const std::int64_t gaps = i / 1'000'000;
    record.frameTime =
        frames.front().frameTime + (static_cast<double>(tick) * 40.0 + gaps * 600'000.0) / kMsPerDay;
    record.inputNo = 1 + static_cast<int>(i % kInputs);
    if (record.inputNo == 7 && i >= 3'000'000 && i < 4'000'000)
        record.inputNo = 8;
    return record;
}

bool WriteIndex(const QString &path, const std::vector<samplegen::ArchiveRecord> &frames,
                std::int64_t records = kRecords)
{
    const int fd = ::open(Local(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    constexpr std::int64_t kBatch = 65'536;
    std::vector<std::uint8_t> batch;
    bool ok = true;
    for (std::int64_t first = 0; first < records && ok; first += kBatch) {
        batch.clear();
        for (std::int64_t i = first; i < std::min(records, first + kBatch); ++i) {
            const auto bytes = samplegen::EncodeIndexRecord(RecordAt(frames, i));
            batch.insert(batch.end(), bytes.begin(), bytes.end());
        }
        ok = ::write(fd, batch.data(), batch.size()) == static_cast<ssize_t>(batch.size());
    }
    return ::close(fd) == 0 && ok;
}

// Reads the whole index in large blocks: the page cache is then warm, and
// the time is the plain reference for the summary.
double ReadAlone(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = ::open(Local(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<std::uint8_t> block(4096 * archive::kRecordSize);
    std::uint64_t sum = 0;
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd, block.data(), block.size(), at)) > 0; at += n)
        sum += block[0];
    ::close(fd);
    const double ms = clock.nsecsElapsed() / 1e6;
    return sum == 12345 ? ms + 0 : ms; // the sum keeps the reads from being dropped
}

// Runs the event loop until the strip's summary is built (no polling sleeps).
bool WaitBuilt(TimeLine &strip)
{
    if (!strip.Building())
        return true;
    QEventLoop loop;
    QObject::connect(&strip, &TimeLine::Built, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return !strip.Building();
}

void Wheel(TimeLine &strip, double x, int notches)
{
    const QPointF at(x, 8);
    QWheelEvent event(at, strip.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&strip, &event);
}

double MedianPaint(TimeLine &strip)
{
    QImage target(strip.size(), QImage::Format_RGB32);
    std::vector<double> times;
    for (int i = 0; i < kPaints; ++i) {
        QElapsedTimer clock;
        clock.start();
        strip.render(&target);
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    return bench::Median(times);
}

struct Growth {
    double completeMs = -1; // from the last append until the strip is complete
    double longestStallMs = 0;
    bool counted = false; // every record in a column of the strip
};

// Shows the strip over a 2,000,000-record index, then appends 4 records every
// 10 ms for 10 s, telling the strip after each as the window does when it
// reaches a record; a zero-timer on the same loop measures the longest stall.
Growth GrowingIndex(const QString &dat, const QString &ind,
                    const std::vector<samplegen::ArchiveRecord> &frames)
{
    constexpr std::int64_t kStart = 2'000'000;
    constexpr int kPerTick = 4;
    constexpr int kTicks = 1000;
    Growth growth;
    if (!WriteIndex(ind, frames, kStart))
        return growth;
    TViewer_Form form;
    auto *item = form.findChild<QAction *>(QStringLiteral("TimelineItem"));
    auto *strip = form.findChild<TimeLine *>(QStringLiteral("TimeLine"));
    if (!item || !strip || !bench::ShowAndOpen(form, dat, ind))
        return growth;
    form.resize(TimeLine::kLabelWidth + kPlotWidth, 700);
    testsupport::Settle();
    item->setChecked(true);
    if (!WaitBuilt(*strip))
        return growth;
    const int fd = ::open(Local(ind).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return growth;

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    std::int64_t next = kStart;
    int ticks = 0;
    qint64 lastAppend = 0;
    bool writeFailed = false;
    QEventLoop loop;
    QTimer append;
    append.setTimerType(Qt::PreciseTimer);
    append.setInterval(10);
    QObject::connect(&append, &QTimer::timeout, [&] {
        std::vector<std::uint8_t> bytes;
        for (int k = 0; k < kPerTick; ++k, ++next) {
            const auto record = samplegen::EncodeIndexRecord(RecordAt(frames, next));
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        writeFailed |= ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size());
        lastAppend = clock.nsecsElapsed();
        strip->CheckFiles();
        if (++ticks == kTicks) {
            append.stop();
            loop.quit();
        }
    });
    probe.start();
    append.start();
    loop.exec();
    ::close(fd);
    if (!WaitBuilt(*strip) || writeFailed)
        return growth;
    const qint64 complete = clock.nsecsElapsed();
    probe.stop();
    // The probe's gap that covers the wait for completion counts too.
    longest = std::max(longest, complete - lastTick);
    growth.completeMs = (complete - lastAppend) / 1e6;
    growth.longestStallMs = longest / 1e6;
    const timeline::TimelineSummary &summary = strip->Summary();
    std::int64_t counted = 0;
    for (int lane = 0; lane < timeline::kLaneCount; ++lane)
        for (int column = 0; column < summary.Columns(); ++column)
            counted += summary.Count(lane, column);
    growth.counted = summary.Records() == next && counted == next;
    return growth;
}

QString LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(u' ', 0, 0)
                                          : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenPlatform();
    bench::QuietOffscreenWarnings();
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().size() != 1) {
        std::fprintf(stderr, "usage: timeline\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    samplegen::ArchiveOptions options;
    options.frames = 32;
    options.width = 64;
    options.height = 48;
    const QString dat = dir.filePath(QStringLiteral("day.dat"));
    const QString ind = dir.filePath(QStringLiteral("day.IND"));
    const auto frames =
        samplegen::WriteArchive(Local(dat), Local(dir.filePath(QStringLiteral("frames.IND"))), options);
    if (!WriteIndex(ind, frames)) {
        std::fprintf(stderr, "cannot write the index\n");
        return 1;
    }
    ReadAlone(ind); // into the page cache
    const double readMs = ReadAlone(ind);

    TViewer_Form form;
    form.resize(TimeLine::kLabelWidth + kPlotWidth, 700);
    auto *item = form.findChild<QAction *>(QStringLiteral("TimelineItem"));
    auto *strip = form.findChild<TimeLine *>(QStringLiteral("TimeLine"));
    if (!item || !strip || !bench::ShowAndOpen(form, dat, ind))
        return 1;
    form.resize(TimeLine::kLabelWidth + kPlotWidth, 700);
    testsupport::Settle();

    // Build: from showing the strip until its summary is done, with a probe
    // timer on the same loop measuring the longest gap between its ticks.
    QElapsedTimer probeClock;
    qint64 lastTick = 0;
    qint64 longestStall = 0;
    double lastTickCpu = 0;
    double longestStallCpu = 0; // the same gaps in the thread's CPU time: the machine's other load left out
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
        const double cpu = ThreadCpuMs();
        longestStallCpu = std::max(longestStallCpu, cpu - lastTickCpu);
        lastTickCpu = cpu;
    });
    testsupport::ResetPeakResident();
    const long peakBefore = testsupport::PeakResidentKiB();
    std::size_t summaryPeak = 0;
    QTimer memory;
    memory.setInterval(0);
    QObject::connect(&memory, &QTimer::timeout,
                     [&] { summaryPeak = std::max(summaryPeak, strip->Summary().MemoryBytes()); });
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = ThreadCpuMs();
    lastTickCpu = cpuBefore;
    probeClock.start();
    probe.start();
    memory.start();
    item->setChecked(true); // shows the strip; its first slice runs here
    const bool built = WaitBuilt(*strip);
    const double buildMs = clock.nsecsElapsed() / 1e6;
    const double buildCpuMs = ThreadCpuMs() - cpuBefore;
    probe.stop();
    memory.stop();
    summaryPeak = std::max(summaryPeak, strip->Summary().MemoryBytes());
    const long peakAfter = testsupport::PeakResidentKiB();
    if (!built || strip->Summary().Records() != kRecords || strip->PlotWidth() != kPlotWidth) {
        std::fprintf(stderr, "the strip was not built over %d columns (%d)\n", kPlotWidth,
                     strip->PlotWidth());
        return 1;
    }
    testsupport::Settle();

    // Paint at the whole view and three zoom depths around the middle.
    const double middle = TimeLine::kLabelWidth + kPlotWidth / 2.0;
    std::vector<double> paints;
    std::vector<double> zoomBuilds;
    paints.push_back(MedianPaint(*strip));
    for (const int notches : {4, 4, 4}) {
        QElapsedTimer zoomClock;
        zoomClock.start();
        Wheel(*strip, middle, notches);
        if (!WaitBuilt(*strip))
            return 1;
        zoomBuilds.push_back(zoomClock.nsecsElapsed() / 1e6);
        paints.push_back(MedianPaint(*strip));
    }
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(int(middle), 8));
    if (!WaitBuilt(*strip))
        return 1;
    testsupport::Settle();

    // Click to frame: the click's handler goes to the record and shows it before returning.
    std::vector<double> clicks;
    for (int i = 0; i < kClicks; ++i) {
        const int x = TimeLine::kLabelWidth + 40 + i * (kPlotWidth - 80) / (kClicks - 1);
        const std::int64_t before = form.State().CurrentIndex;
        QElapsedTimer clickClock;
        clickClock.start();
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(x, 20));
        clicks.push_back(clickClock.nsecsElapsed() / 1e6);
        if (form.State().CurrentIndex == before && i > 0) {
            std::fprintf(stderr, "a click at %d did not move\n", x);
            return 1;
        }
    }

    // A second pair of its own: the first window holds its files open without sharing.
    const QString growingDat = dir.filePath(QStringLiteral("growing.dat"));
    if (!QFile::copy(dat, growingDat))
        return 1;
    const Growth growth = GrowingIndex(growingDat, dir.filePath(QStringLiteral("growing.IND")), frames);
    if (!growth.counted) {
        std::fprintf(stderr, "the growing index's strip did not count every record\n");
        return 1;
    }

    std::printf("timeline summary %lld records: %.0f ms\n", static_cast<long long>(kRecords), buildMs);
    std::printf("timeline longest stall: %.1f ms\n", longestStall / 1e6);
    std::printf("timeline paint 16 lanes 1920 px: %.2f ms\n",
                *std::max_element(paints.begin(), paints.end()));
    std::printf("timeline click to frame on %lld records: %.2f ms\n", static_cast<long long>(kRecords),
                bench::Median(clicks));
    std::printf(
        "timeline summary memory at %lld records: peak %.1f KiB (process peak grew %ld KiB while building)\n",
        static_cast<long long>(kRecords), summaryPeak / 1024.0,
        peakBefore >= 0 && peakAfter >= 0 ? peakAfter - peakBefore : -1L);
    std::printf(
        "  the window's thread spent %.0f ms of CPU on the summary, at most %.1f ms between two ticks "
        "(load average when done: %s)\n",
        buildCpuMs, longestStallCpu, qPrintable(LoadAverage()));
    std::printf(
        "  reference: reading the index alone %.0f ms; paint medians whole %.2f, x16 %.2f, x256 %.2f, "
        "x4096 %.2f ms; recount after each zoom %.0f, %.0f, %.0f ms; slowest click %.2f ms\n",
        readMs, paints[0], paints[1], paints[2], paints[3], zoomBuilds[0], zoomBuilds[1], zoomBuilds[2],
        *std::max_element(clicks.begin(), clicks.end()));
    std::printf("timeline growing index: complete %.0f ms after the last append, longest stall %.1f ms\n",
                growth.completeMs, growth.longestStallMs);
    return 0;
}
