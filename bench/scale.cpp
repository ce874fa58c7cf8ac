// How the window scales with the archive: opening a 10,000,000-record index
// and going to its last record against a 1,000-record one, going to a time in
// the huge one, and the peak memory of playing 500 against 2,000 frames (each
// in a child process of its own, since a process's peak only ever grows).
//
// Then a day of pairs: 1,000 pairs holding 10,000,000 sparse records, opened
// as one recording (open to the first frame, going to a time, the strip's
// summary, the memory the set holds a pair), and playback over 1,000 pairs of
// four real frames against one pair of the same frames.
//
// Usage: scale [--runs N] [--pairs-only]
//        scale --play DAT IND   (the child: plays the pair, prints "peak <KiB>")
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "bench/BenchSupport.h"
#include "bench/GoToTimeBench.h"
#include "core/TimeSearch.h"
#include "core/TimeText.h"
#include "testing/TestSupport.h"
#include "tools/SampleArchive.h"
#include "window/Unit1.h"
#include "window/widgets/TimeLine.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

using bench::Local;

namespace {

constexpr std::int64_t kHugeRecords = 10'000'000;
constexpr std::int64_t kSmallRecords = 1'000;
constexpr int kFewFrames = 500;
constexpr int kManyFrames = 2'000;

samplegen::ArchiveRecord RecordFor(const std::vector<samplegen::ArchiveRecord> &frames, std::int64_t i)
{
    samplegen::ArchiveRecord record =
        frames[static_cast<std::size_t>(i % static_cast<std::int64_t>(frames.size()))];
    record.frameTime = frames.front().frameTime + static_cast<double>(i) / 86400.0;
    return record;
}

bool WriteAt(int fd, const samplegen::ArchiveRecord &record, std::int64_t i)
{
    const auto bytes = samplegen::EncodeIndexRecord(record);
    const off_t at = static_cast<off_t>(i * static_cast<std::int64_t>(archive::kRecordSize));
    return ::pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

// An index of count records over frames. A sparse one is stretched to full
// size and gets only its first and last records; the zeros between are never read.
bool WriteIndex(const QString &path, const std::vector<samplegen::ArchiveRecord> &frames, std::int64_t count,
                bool sparse)
{
    const int fd = ::open(Local(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    if (sparse) {
        ok = ::ftruncate(fd, static_cast<off_t>(count * static_cast<std::int64_t>(archive::kRecordSize))) ==
                 0 &&
             WriteAt(fd, RecordFor(frames, 0), 0) && WriteAt(fd, RecordFor(frames, count - 1), count - 1);
    } else {
        for (std::int64_t i = 0; i < count && ok; ++i)
            ok = WriteAt(fd, RecordFor(frames, i), i);
    }
    return ::close(fd) == 0 && ok;
}

// Records [first, first + count) of the whole recording as the index of one pair:
// sparse, only its first and last written, or every one.
bool WritePairIndex(const QString &path, const std::vector<samplegen::ArchiveRecord> &frames,
                    std::int64_t first, std::int64_t count, bool sparse)
{
    const int fd = ::open(Local(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok =
        ::ftruncate(fd, static_cast<off_t>(count * static_cast<std::int64_t>(archive::kRecordSize))) == 0;
    for (std::int64_t i = 0; i < count && ok; i += sparse && i + 1 < count - 1 ? count - 1 - i : 1)
        ok = WriteAt(fd, RecordFor(frames, first + i), i);
    return ::close(fd) == 0 && ok;
}

// Writes pairs pairs of perPair records each into folder, every pair with its own copy of dat.
bool WritePairs(const QString &folder, const QString &dat,
                const std::vector<samplegen::ArchiveRecord> &frames, int pairs, std::int64_t perPair,
                bool sparse)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int p = 0; p < pairs; ++p) {
        const QString base = QDir(folder).filePath(QStringLiteral("rec_%1").arg(p, 4, 10, QLatin1Char('0')));
        if (!QFile::copy(dat, base + QStringLiteral(".dat")) ||
            !WritePairIndex(base + QStringLiteral(".IND"), frames, p * perPair, perPair, sparse))
            return false;
    }
    return true;
}

// Heap bytes in use now.
double HeapBytes()
{
    return static_cast<double>(mallinfo2().uordblks);
}

struct Controls {
    QAbstractButton *lRewBut = nullptr;
    QAbstractButton *rRewBut = nullptr;
    QAbstractButton *rRevBut = nullptr;
    QTimer *revTimer = nullptr;
    explicit Controls(TViewer_Form &form)
        : lRewBut(form.findChild<QAbstractButton *>(QStringLiteral("LRewBut"))),
          rRewBut(form.findChild<QAbstractButton *>(QStringLiteral("RRewBut"))),
          rRevBut(form.findChild<QAbstractButton *>(QStringLiteral("RRevBut"))),
          revTimer(form.findChild<QTimer *>(QStringLiteral("RevTimer")))
    {
    }
    bool ok() const { return lRewBut && rRewBut && rRevBut && revTimer; }
};

struct OpenJump {
    double totalMs = -1; // menu command to the last record shown; -1 on failure
    double jumpMs = -1;  // the RRewBut click alone
};

OpenJump OpenAndJump(TViewer_Form &form, const QString &dat, const QString &ind, std::int64_t records)
{
    const Controls controls(form);
    QElapsedTimer clock;
    clock.start();
    const QString problem = testsupport::OpenArchive(form, dat, ind);
    const qint64 opened = clock.nsecsElapsed();
    controls.rRewBut->click();
    testsupport::Settle();
    const qint64 done = clock.nsecsElapsed();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "opening %s failed: %s\n", qPrintable(ind), qPrintable(problem));
        return {};
    }
    if (form.State().CurrentIndex != records - 1) {
        std::fprintf(stderr, "%s: not at the last record\n", qPrintable(ind));
        return {};
    }
    return {done / 1e6, (done - opened) / 1e6};
}

// The child: open, play forward to the automatic stop, report the peak.
int PlayChild(const QString &dat, const QString &ind)
{
    TViewer_Form form;
    const Controls controls(form);
    if (!controls.ok())
        return 1;
    if (!bench::ShowAndOpen(form, dat, ind))
        return 1;
    controls.rRevBut->click();
    if (!testsupport::WaitUntilStopped(form, 600000)) {
        std::fprintf(stderr, "playback did not stop\n");
        return 1;
    }
    testsupport::Settle();
    const std::int64_t last = archive::RecordCount(form.State().IndStream) - 1;
    if (form.State().CurrentIndex != last) {
        std::fprintf(stderr, "playback stopped at %lld of %lld\n",
                     static_cast<long long>(form.State().CurrentIndex), static_cast<long long>(last));
        return 1;
    }
    std::printf("peak %ld\n", testsupport::PeakResidentKiB());
    return 0;
}

// Peak resident KiB of a child playing the pair, or -1.
long PeakOfPlaying(const QString &dat, const QString &ind)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play"), dat, ind});
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    const QByteArray out = child.readAllStandardOutput().trimmed();
    return out.startsWith("peak ") ? out.mid(5).toLong() : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenPlatform();
    bench::QuietOffscreenWarnings();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--play"))
        return PlayChild(args[2], args[3]);
    int runs = 5;
    bool pairsOnly = false;
    for (int a = 1; a < args.size(); ++a) {
        if (args[a] == QLatin1String("--runs") && a + 1 < args.size())
            runs = std::max(1, args[++a].toInt());
        else if (args[a] == QLatin1String("--pairs-only"))
            pairsOnly = true;
        else {
            std::fprintf(stderr, "usage: scale [--runs N] [--pairs-only]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // Open and jump: one small data file under both indexes.
    if (!pairsOnly) {
        samplegen::ArchiveOptions options;
        options.frames = 1;
        options.content = samplegen::Content::GradientNoise;
        const QString dat = dir.filePath(QStringLiteral("one.dat"));
        const auto frames =
            samplegen::WriteArchive(Local(dat), Local(dir.filePath(QStringLiteral("one.IND"))), options);
        const QString huge = dir.filePath(QStringLiteral("huge.IND")),
                      small = dir.filePath(QStringLiteral("small.IND"));
        if (!WriteIndex(huge, frames, kHugeRecords, true) ||
            !WriteIndex(small, frames, kSmallRecords, false)) {
            std::fprintf(stderr, "cannot write the indexes\n");
            return 1;
        }
        TViewer_Form form;
        if (!Controls(form).ok())
            return 1;
        form.show();
        testsupport::Settle();
        OpenAndJump(form, dat, small, kSmallRecords); // warm-up: dialogs, fonts, caches
        std::vector<double> hugeMs, smallMs, hugeJumpMs, smallJumpMs;
        for (int r = 0; r < runs; ++r) {
            // Alternating which goes first keeps order effects out of the ratio.
            for (int k = 0; k < 2; ++k) {
                const bool isHuge = (r + k) % 2 == 0;
                const OpenJump t = isHuge ? OpenAndJump(form, dat, huge, kHugeRecords)
                                          : OpenAndJump(form, dat, small, kSmallRecords);
                if (t.totalMs < 0)
                    return 1;
                (isHuge ? hugeMs : smallMs).push_back(t.totalMs);
                (isHuge ? hugeJumpMs : smallJumpMs).push_back(t.jumpMs);
            }
        }
        const double h = bench::Median(hugeMs), s = bench::Median(smallMs);
        std::printf(
            "open and jump to the last record: 10000000 records %.1f ms, 1000 records %.1f ms, ratio %.2f\n",
            h, s, h / s);
        std::printf("  (the jump alone: %.2f ms and %.2f ms)\n", bench::Median(hugeJumpMs),
                    bench::Median(smallJumpMs));
        std::fflush(stdout);

        // Half way through the recording's time: the search ends on the last record, the only
        // one written after the first (the zeros between count as the earliest of times).
        if (!testsupport::OpenArchive(form, dat, huge).isEmpty())
            return 1;
        const double middleStamp = RecordFor(frames, kHugeRecords / 2).frameTime;
        const QDateTime middle = DateTimeOfKey(FrameTimeKey(middleStamp).value_or(0));
        const double goMs = bench::GoToTimeMs(form, middle, kHugeRecords - 1, runs);
        if (goMs < 0) {
            std::fprintf(stderr, "going to a time failed\n");
            return 1;
        }
        std::printf("go to time on 10000000 records: %.1f ms\n", goMs);
        std::fflush(stdout);
    }

    // Peak memory: the same 640x480 frames, 500 records against 2,000.
    if (!pairsOnly) {
        samplegen::ArchiveOptions options;
        options.frames = kFewFrames;
        options.width = 640;
        options.height = 480;
        options.quality = 80;
        options.content = samplegen::Content::GradientNoise;
        const QString dat = dir.filePath(QStringLiteral("play.dat"));
        const QString few = dir.filePath(QStringLiteral("few.IND")),
                      many = dir.filePath(QStringLiteral("many.IND"));
        const auto frames = samplegen::WriteArchive(Local(dat), Local(few), options);
        if (!WriteIndex(many, frames, kManyFrames, false)) {
            std::fprintf(stderr, "cannot write the index\n");
            return 1;
        }
        const long fewKiB = PeakOfPlaying(dat, few);
        const long manyKiB = PeakOfPlaying(dat, many);
        if (fewKiB <= 0 || manyKiB <= 0) {
            std::fprintf(stderr, "a playing child failed\n");
            return 1;
        }
        std::printf("peak memory playing 640x480: 500 frames %.1f MiB, 2000 frames %.1f MiB, ratio %.2f\n",
                    fewKiB / 1024.0, manyKiB / 1024.0,
                    static_cast<double>(manyKiB) / static_cast<double>(fewKiB));
        std::fflush(stdout);
    }

    // A day of pairs: 1,000 pairs of 10,000 sparse records over one small frame each.
    {
        constexpr int kPairs = 1000;
        constexpr std::int64_t kPerPair = kHugeRecords / kPairs;
        samplegen::ArchiveOptions options;
        options.frames = 1;
        options.content = samplegen::Content::GradientNoise;
        const QString dat = dir.filePath(QStringLiteral("frame.dat"));
        const auto frames =
            samplegen::WriteArchive(Local(dat), Local(dir.filePath(QStringLiteral("frame.IND"))), options);
        const QString day = dir.filePath(QStringLiteral("day"));
        const QString one = dir.filePath(QStringLiteral("one"));
        if (!WritePairs(day, dat, frames, kPairs, kPerPair, true) ||
            !WritePairs(one, dat, frames, 1, kPerPair, true)) {
            std::fprintf(stderr, "cannot write the pairs\n");
            return 1;
        }
        TViewer_Form form;
        form.show();
        testsupport::Settle();
        // Opened once first, so the indexes are in the page cache; then timed from the command to the frame
        // shown.
        std::vector<double> openMs;
        double heapPerPair = 0;
        for (int r = 0; r <= runs; ++r) {
            form.OpenRecording({one});
            testsupport::Settle();
            const double withOne = HeapBytes();
            QElapsedTimer clock;
            clock.start();
            form.OpenRecording({day});
            const double ms = clock.nsecsElapsed() / 1e6;
            testsupport::Settle();
            if (!form.State().Folder || form.State().Archive().Count() != kHugeRecords) {
                std::fprintf(stderr, "the pairs did not open\n");
                return 1;
            }
            heapPerPair = (HeapBytes() - withOne) / (kPairs - 1);
            if (r > 0)
                openMs.push_back(ms);
        }
        std::printf("open 1000 pairs: %.1f ms\n", bench::Median(openMs));
        std::printf("memory the set of pairs holds: %.0f bytes a pair\n", heapPerPair);
        std::fflush(stdout);

        // Half way through the day: where the window's search lands, asked of the same search here.
        const double middleStamp = RecordFor(frames, kHugeRecords / 2).frameTime;
        const std::int64_t middleKey = FrameTimeKey(middleStamp).value_or(0);
        const std::int64_t expected =
            std::min(FirstRecordAtOrAfter(form.State().Archive(), kHugeRecords, middleKey), kHugeRecords - 1);
        const double goMs = bench::GoToTimeMs(form, DateTimeOfKey(middleKey), expected, runs);
        if (goMs < 0) {
            std::fprintf(stderr, "going to a time over the pairs failed\n");
            return 1;
        }
        std::printf("go to time over 1000 pairs: %.1f ms\n", goMs);
        std::fflush(stdout);

        // The strip over all of them, from showing it to built.
        auto *item = form.findChild<QAction *>(QStringLiteral("TimelineItem"));
        auto *strip = form.findChild<TimeLine *>(QStringLiteral("TimeLine"));
        if (!item || !strip)
            return 1;
        std::vector<double> stripMs;
        for (int r = 0; r < std::min(runs, 3); ++r) {
            item->setChecked(false);
            form.OpenRecording({day});
            testsupport::Settle();
            QElapsedTimer clock;
            clock.start();
            item->setChecked(true);
            while (strip->Building() && clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stripMs.push_back(clock.nsecsElapsed() / 1e6);
            if (strip->Summary().Records() != kHugeRecords) {
                std::fprintf(stderr, "the strip summarised %lld records\n",
                             static_cast<long long>(strip->Summary().Records()));
                return 1;
            }
        }
        item->setChecked(false);
        std::printf("timeline summary 1000 pairs 10000000 records: %.0f ms\n", bench::Median(stripMs));
        std::fflush(stdout);
    }

    // Playback over 1,000 pairs of four frames each against one pair of the same 4,000 frames.
    {
        constexpr int kPairs = 1000;
        constexpr std::int64_t kPerPair = 4;
        samplegen::ArchiveOptions options;
        options.frames = 4;
        options.width = 640;
        options.height = 480;
        options.quality = 80;
        options.content = samplegen::Content::GradientNoise;
        const QString dat = dir.filePath(QStringLiteral("four.dat"));
        const auto frames =
            samplegen::WriteArchive(Local(dat), Local(dir.filePath(QStringLiteral("four.IND"))), options);
        const QString day = dir.filePath(QStringLiteral("playday"));
        const QString one = dir.filePath(QStringLiteral("playone"));
        if (!WritePairs(day, dat, frames, kPairs, kPerPair, false) || !QDir().mkpath(one) ||
            !QFile::copy(dat, QDir(one).filePath(QStringLiteral("all.dat"))) ||
            !WriteIndex(QDir(one).filePath(QStringLiteral("all.IND")), frames, kPairs * kPerPair, false)) {
            std::fprintf(stderr, "cannot write the playback pairs\n");
            return 1;
        }
        TViewer_Form form;
        const Controls controls(form);
        form.show();
        testsupport::Settle();
        const auto play = [&](const QString &what) {
            form.OpenRecording({what});
            testsupport::Settle();
            QElapsedTimer clock;
            clock.start();
            controls.rRevBut->click();
            if (!testsupport::WaitUntilStopped(form, 600000))
                return -1.0;
            const double seconds = clock.nsecsElapsed() / 1e9;
            return form.State().CurrentIndex == kPairs * kPerPair - 1 ? (kPairs * kPerPair - 1) / seconds
                                                                      : -1.0;
        };
        play(one); // warm-up
        std::vector<double> ratios;
        for (int r = 0; r < runs; ++r) {
            // Alternating which goes first keeps order effects out of the ratio.
            const double a = r % 2 == 0 ? play(day) : play(one);
            const double b = r % 2 == 0 ? play(one) : play(day);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "playback over the pairs failed\n");
                return 1;
            }
            ratios.push_back(r % 2 == 0 ? a / b : b / a);
        }
        std::printf("playback over 1000 pairs vs one pair: ratio %.3f\n", bench::Median(ratios));
    }
    return 0;
}
