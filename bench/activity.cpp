// bench/activity: the activity search on a 16-input 1920x1080 street archive
// of 20,000 records (make_archive --content scene's street and truth),
// offscreen. Prints, one line each:
// - activity scan 1920x1080 full frame: X frames/s on T threads; bare 1/8
//   decode on 1 thread: Y frames/s; ratio R
// - activity scan region in the top quarter: X2 frames/s, ratio to full frame R2
// - activity accuracy: hits cover H % of truth frames, false hits F % of other frames
// - activity window longest stall: S ms (one search, as the window runs one)
// Every input is scanned at once on one decoder pool (one worker per core, up
// to 8), as 16 searches would run. Quiet frames repeat (the index points at
// the same bytes), frames with an object are each their own: the data file
// holds about 900 frames, not 20,000.
// Usage: activity [--records N] [--threads T]
#include "archive/PairArchive.h"
#include "bench/BenchSupport.h"
#include "decode/DecodePool.h"
#include "export/ActivityScan.h"
#include "tools/SampleArchive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kInputs = 16;

struct Written {
    samplegen::ArchiveOptions options;
    std::vector<std::vector<std::uint8_t>> distinct; // the frames' bytes, for the bare loop
};

// The archive, with quiet frames shared by light level and noise variant.
Written WriteStreet(const QString &dat, const QString &ind, int records)
{
    Written w;
    samplegen::ArchiveOptions &o = w.options;
    o.frames = records;
    o.width = kWidth;
    o.height = kHeight;
    o.inputs = kInputs;
    o.quality = 80;
    o.content = samplegen::Content::SceneEvents;
    o.timeStep = 1.0 / (25.0 * kInputs) / 86400.0; // each input at 25 frames a second
    o.events = samplegen::SpreadSceneEvents(o, 2, 25);
    std::ofstream data(QFile::encodeName(dat).toStdString(), std::ios::binary | std::ios::trunc);
    std::vector<samplegen::ArchiveRecord> index;
    std::map<long, std::pair<std::int64_t, std::int32_t>> quiet; // light level and variant -> bytes
    std::int64_t offset = 0;
    const auto put = [&](const std::vector<std::uint8_t> &bytes) {
        data.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        w.distinct.push_back(bytes);
        const auto at = std::pair{offset, std::int32_t(bytes.size())};
        offset += std::int64_t(bytes.size());
        return at;
    };
    for (int i = 0; i < records; ++i) {
        std::pair<std::int64_t, std::int32_t> at;
        if (samplegen::InSceneEvent(i, o)) {
            const auto pixels = samplegen::FramePixels(i, o);
            at = put(samplegen::EncodeJpeg(pixels.data(), kWidth, kHeight, 3, o.quality));
        } else {
            // The light's level (as the generator rounds it) and one of two noise patterns.
            const long light = std::lround(12.0 * std::sin(i * 2 * 3.14159265358979 / 1500.0));
            const long key = light * 2 + (i / kInputs) % 2;
            auto found = quiet.find(key);
            if (found == quiet.end()) {
                const auto pixels = samplegen::FramePixels(i, o);
                found = quiet
                            .emplace(key,
                                     put(samplegen::EncodeJpeg(pixels.data(), kWidth, kHeight, 3, o.quality)))
                            .first;
            }
            at = found->second;
        }
        samplegen::ArchiveRecord r;
        r.datOffset = at.first;
        r.frameSize = at.second;
        r.frameTime = o.startTime + i * o.timeStep;
        r.inputNo = i % kInputs + 1;
        r.systemNo = 1;
        index.push_back(r);
    }
    data.close();
    samplegen::WriteIndexFile(QFile::encodeName(ind).toStdString(), index);
    return w;
}

struct Bare {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// One frame at scale_denom 8, grey output (as the search reads), one
// decompressor per frame. Only plain locals live across the setjmp.
bool BareDecode(const std::uint8_t *data, std::size_t size, std::uint8_t *row)
{
    jpeg_decompress_struct cinfo{};
    Bare err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Bare *>(c->err)->jump, 1); };
    err.pub.emit_message = [](j_common_ptr, int) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row;
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// The plain libjpeg-turbo loop over the archive's first records, in order, on this thread.
double BareFramesPerSecond(const archive::Archive &archive, std::int64_t records)
{
    std::vector<std::uint8_t> row(kWidth);
    archive::FrameBuffer bytes;
    archive::IndexRecord record;
    QElapsedTimer clock;
    clock.start();
    std::int64_t frames = 0;
    for (std::int64_t i = 0; i < records; ++i) {
        archive.Record(i, record);
        archive.Frame(i, record, bytes);
        frames += BareDecode(bytes.data(), bytes.size(), row.data()) ? 1 : 0;
    }
    return frames / (clock.nsecsElapsed() / 1e9);
}

struct Run {
    double framesPerSecond = 0;
    double longestStallMs = 0;
    std::vector<std::vector<activity::Interval>> intervals; // per input
};

// Every input at once on one pool; the longest gap between two ticks of a
// zero timer on the scanning thread's event loop meanwhile.
Run ScanAll(const archive::Archive &archive, int threads, activity::Region region, int inputs = kInputs)
{
    DecodePool pool(threads);
    std::vector<std::unique_ptr<ActivityScan>> scans;
    for (int input = 1; input <= inputs; ++input) {
        ActivityParameters p;
        p.input = input;
        p.region = region;
        scans.push_back(std::make_unique<ActivityScan>(archive, pool, p));
    }
    int running = inputs;
    QEventLoop loop;
    for (auto &scan : scans)
        QObject::connect(scan.get(), &ActivityScan::Finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    QTimer ticker;
    ticker.setInterval(0);
    QElapsedTimer sinceTick;
    double longest = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    for (auto &scan : scans)
        scan->Start();
    loop.exec();
    ticker.stop();
    Run run;
    std::int64_t frames = 0;
    for (auto &scan : scans) {
        frames += scan->Summary().scanned;
        run.intervals.push_back(scan->Intervals());
    }
    run.framesPerSecond = frames / (clock.nsecsElapsed() / 1e9);
    run.longestStallMs = longest;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::UseOffscreenPlatform();
    QCoreApplication app(argc, argv);
    int records = 20000, threads = DecodePool::DefaultThreads();
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--records"))
            records = std::max(kInputs * 2, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--threads"))
            threads = std::clamp(args[i + 1].toInt(), 1, 64);
    }
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("street.dat")),
                  ind = dir.filePath(QStringLiteral("street.IND"));
    const Written written = WriteStreet(dat, ind, records);
    const archive::ArchiveFile data = archive::OpenArchiveFile(QFile::encodeName(dat).toStdString());
    const archive::ArchiveFile index = archive::OpenArchiveFile(QFile::encodeName(ind).toStdString());
    const archive::PairArchive pair(data, index);
    std::printf("activity: %d records of %d inputs %dx%d (%zu distinct frames), %u cores\n", records, kInputs,
                kWidth, kHeight, written.distinct.size(), std::thread::hardware_concurrency());
    std::fflush(stdout);

    const Run full = ScanAll(pair, threads, {});
    const double bare = BareFramesPerSecond(pair, std::min<std::int64_t>(records, 4000));
    const int usable = std::min<int>(threads, int(std::thread::hardware_concurrency()));
    std::printf(
        "activity scan 1920x1080 full frame: %.0f frames/s on %d threads; bare 1/8 decode on 1 thread: %.0f "
        "frames/s; ratio %.2f (target %.2f)\n",
        full.framesPerSecond, threads, bare, full.framesPerSecond / bare, 0.8 * usable);
    const Run top = ScanAll(pair, threads, {0, 0, kWidth, kHeight / 4});
    std::printf("activity scan region in the top quarter: %.0f frames/s, ratio to full frame %.2f\n",
                top.framesPerSecond, top.framesPerSecond / full.framesPerSecond);

    std::int64_t truth = 0, covered = 0, other = 0, falseHits = 0;
    for (int i = 0; i < records; ++i) {
        const auto &intervals = full.intervals[std::size_t(i % kInputs)];
        bool hit = false;
        for (const activity::Interval &v : intervals)
            hit = hit || (i >= v.firstRecord && i <= v.lastRecord);
        if (samplegen::InSceneEvent(i, written.options)) {
            ++truth;
            covered += hit;
        } else {
            ++other;
            falseHits += hit;
        }
    }
    std::printf(
        "activity accuracy: hits cover %.1f %% of truth frames, false hits %.2f %% of other frames (%lld and "
        "%lld frames)\n",
        100.0 * covered / std::max<std::int64_t>(truth, 1),
        100.0 * falseHits / std::max<std::int64_t>(other, 1), static_cast<long long>(truth),
        static_cast<long long>(other));
    // One search, as the window runs it: the longest gap on its thread's event loop.
    const Run one = ScanAll(pair, threads, {}, 1);
    std::printf(
        "activity window longest stall: %.1f ms (one search of input 1 on the scanning thread's event loop; "
        "%.1f ms with all 16 inputs searched at once)\n",
        one.longestStallMs, full.longestStallMs);
    return 0;
}
