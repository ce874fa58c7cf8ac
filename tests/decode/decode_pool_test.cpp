// DecodePool: pictures and errors exactly as one thread decodes them, calling
// jobs off, and nothing left behind when the pool goes.
#include "archive/FrameBuffer.h"
#include "decode/DecodePool.h"
#include "decode/JpegImage.h"
#include "tools/SampleArchive.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include <jpeglib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

archive::FrameBuffer ToBuffer(const Bytes &bytes)
{
    archive::FrameBuffer buffer;
    buffer.resize(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

Bytes SceneFrame(int frame, int width, int height, bool grey, bool progressive, int quality = 80)
{
    samplegen::ArchiveOptions options;
    options.width = width;
    options.height = height;
    options.grey = grey;
    options.content = samplegen::Content::Scene;
    const Bytes pixels = samplegen::FramePixels(frame, options);
    return samplegen::EncodeJpeg(pixels.data(), width, height, grey ? 1 : 3, quality, progressive);
}

// Adobe CMYK inks, a gradient over the frame.
Bytes InkFrame()
{
    const int width = 48, height = 40;
    Bytes pixels(static_cast<std::size_t>(width * height * 4));
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 4; ++c)
            pixels[static_cast<std::size_t>(i * 4 + c)] = static_cast<std::uint8_t>((i * (c + 3)) % 256);
    return samplegen::EncodeJpeg(pixels.data(), width, height, 4, 90);
}

// One frame as the window's own decoder gives it, or its error.
struct OneThread {
    QImage picture;
    QString error;
};

OneThread DecodeOnOneThread(const Bytes &bytes, const FrameDecodeOptions &options)
{
    JpegImage image(options.quantizeColour);
    image.Load(bytes.data(), bytes.size());
    OneThread out;
    try {
        if (options.cover.isValid())
            image.DecodeToCover(out.picture, options.cover.width(), options.cover.height());
        else
            image.Decode(out.picture);
    } catch (const JpegError &error) {
        out.picture = QImage();
        out.error = QString::fromUtf8(error.what());
    }
    return out;
}

// The luminance a bare libjpeg loop gives: grey output at 1/reduction.
struct Bare {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

QImage BareLuminance(const Bytes &bytes, int reduction)
{
    jpeg_decompress_struct cinfo{};
    Bare err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Bare *>(c->err)->jump, 1); };
    err.pub.emit_message = [](j_common_ptr, int) {};
    QImage *picture = new QImage; // nothing with a destructor across the setjmp
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete picture;
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(reduction);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    *picture = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                      QImage::Format_Grayscale8);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = picture->scanLine(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    const QImage result = *picture;
    delete picture;
    return result;
}

// Runs the event loop until the pool has delivered everything (or 30 s pass).
bool Drain(DecodePool &pool)
{
    QElapsedTimer timer;
    timer.start();
    while (pool.Pending() > 0 && timer.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return pool.Pending() == 0;
}

struct Case {
    const char *name;
    Bytes bytes;
    FrameDecodeOptions options;
};

} // namespace

class DecodePoolTest : public QObject {
    Q_OBJECT

private slots:
    void threadCount()
    {
        QVERIFY(DecodePool::DefaultThreads() >= 2);
        QVERIFY(DecodePool::DefaultThreads() <= 8);
        DecodePool automatic;
        QCOMPARE(automatic.Threads(), DecodePool::DefaultThreads());
        DecodePool three(3);
        QCOMPARE(three.Threads(), 3);
    }

    // Every kind of frame, good and bad, at every size the viewer asks for,
    // many at once over the workers: each result is the one-thread picture
    // pixel for pixel, or its error text. A worker's decompressor goes on
    // after a failure as if new.
    void matchesOneThread()
    {
        const Bytes colour = SceneFrame(3, 320, 240, false, false);
        const Bytes grey = SceneFrame(4, 200, 136, true, false);
        const Bytes progressive = SceneFrame(5, 256, 144, false, true);
        const Bytes ink = InkFrame();
        const Bytes cut(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(colour.size() * 6 / 10));
        const Bytes headerOnly(colour.begin(), colour.begin() + 40);
        Bytes notJpeg(500);
        for (std::size_t i = 0; i < notJpeg.size(); ++i)
            notJpeg[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // A second start of frame after the whole image: the end fails.
        Bytes failsAtEnd(colour.begin(), colour.end() - 2);
        failsAtEnd.insert(failsAtEnd.end(), colour.begin(), colour.begin() + 400);

        const auto with = [](QSize cover, bool quantize = false) {
            FrameDecodeOptions options;
            options.cover = cover;
            options.quantizeColour = quantize;
            return options;
        };
        const std::vector<Case> cases = {
            {"colour full", colour, with(QSize())},
            {"colour 1/2", colour, with(QSize(150, 110))},
            {"colour 1/4", colour, with(QSize(80, 60))},
            {"colour 1/8", colour, with(QSize(30, 20))},
            {"colour quantized", colour, with(QSize(), true)},
            {"grey full", grey, with(QSize())},
            {"grey 1/4", grey, with(QSize(40, 30))},
            {"progressive", progressive, with(QSize())},
            {"progressive 1/2", progressive, with(QSize(100, 70))},
            {"inks", ink, with(QSize())},
            {"cut short", cut, with(QSize())},
            {"header only", headerOnly, with(QSize())},
            {"not a JPEG", notJpeg, with(QSize())},
            {"empty", Bytes{}, with(QSize())},
            {"fails at end", failsAtEnd, with(QSize())},
        };

        DecodePool pool(3);
        std::map<std::uint64_t, std::size_t> caseOf;
        std::map<std::uint64_t, DecodeResult> results;
        connect(&pool, &DecodePool::Finished, this,
                [&](const DecodeResult &result) { QVERIFY(results.emplace(result.ticket, result).second); });
        constexpr int kRounds = 4;
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t i = 0; i < cases.size(); ++i) {
                DecodeJob job;
                job.bytes = ToBuffer(cases[i].bytes);
                job.options = cases[i].options;
                job.tag = i;
                caseOf[pool.Submit(std::move(job))] = i;
            }
        QVERIFY(Drain(pool));
        QCOMPARE(results.size(), cases.size() * kRounds);
        int failures = 0;
        for (const auto &[ticket, result] : results) {
            const Case &c = cases[caseOf.at(ticket)];
            QCOMPARE(result.tag, caseOf.at(ticket));
            const OneThread want = DecodeOnOneThread(c.bytes, c.options);
            if (want.error.isEmpty()) {
                QVERIFY2(result.status == DecodeResult::Status::Done, c.name);
                QVERIFY2(!result.picture.isNull(), c.name);
                QCOMPARE(result.picture.format(), want.picture.format());
                QVERIFY2(result.picture == want.picture, c.name);
            } else {
                ++failures;
                QVERIFY2(result.status == DecodeResult::Status::Failed, c.name);
                QCOMPARE(result.error, want.error);
                QVERIFY(result.picture.isNull());
            }
        }
        // The table's bad frames do fail (not a vacuous comparison of two successes).
        QCOMPARE(failures, 4 * kRounds);
    }

    // The search's decode: luminance at 1/8, as a bare libjpeg loop gives it,
    // and a row range gives exactly those rows, reading nothing below them.
    void luminanceAndRows_data()
    {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("reduction");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("lastRow");
        QTest::newRow("colour 1/8 whole") << false << false << 8 << 0 << -1;
        QTest::newRow("colour 1/8 top rows") << false << false << 8 << 0 << 5;
        QTest::newRow("colour 1/8 middle rows") << false << false << 8 << 7 << 12;
        QTest::newRow("colour 1/8 one row") << false << false << 8 << 10 << 10;
        QTest::newRow("colour 1/8 past the bottom") << false << false << 8 << 20 << 999;
        QTest::newRow("grey 1/8 middle") << true << false << 8 << 3 << 9;
        QTest::newRow("progressive 1/8 top") << false << true << 8 << 0 << 4;
        QTest::newRow("colour 1/2 middle") << false << false << 2 << 40 << 70;
    }

    void luminanceAndRows()
    {
        QFETCH(bool, grey);
        QFETCH(bool, progressive);
        QFETCH(int, reduction);
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        const Bytes frame = SceneFrame(9, 320, 184, grey, progressive);
        const QImage whole = BareLuminance(frame, reduction);
        QVERIFY(!whole.isNull());

        ReusedDecoder decoder;
        FrameDecodeOptions options;
        options.luminance = true;
        options.reduction = reduction;
        options.firstRow = firstRow;
        options.lastRow = lastRow;
        QImage picture;
        JpegHeader header;
        std::string error;
        QVERIFY(decoder.Decode(frame.data(), frame.size(), options, picture, header, error) ==
                FrameDecodeOutcome::Done);
        QCOMPARE(header.width, 320);
        QCOMPARE(picture.format(), QImage::Format_Grayscale8);
        const int last = lastRow < 0 ? whole.height() - 1 : std::min(lastRow, whole.height() - 1);
        const int first = std::min(firstRow, last);
        QCOMPARE(picture.width(), whole.width());
        QCOMPARE(picture.height(), last - first + 1);
        for (int y = 0; y < picture.height(); ++y)
            QVERIFY2(std::memcmp(picture.constScanLine(y), whole.constScanLine(first + y),
                                 static_cast<std::size_t>(whole.width())) == 0,
                     qPrintable(QStringLiteral("row %1").arg(first + y)));
    }

    // Rows below the range are never read: a frame cut off just below them
    // decodes the same rows as the whole frame, while it fails (or fills the
    // rest with grey) when read to the bottom.
    void stopsAfterTheRange()
    {
        const Bytes frame = SceneFrame(2, 320, 240, false, false, 95);
        FrameDecodeOptions options;
        options.luminance = true;
        options.reduction = 8;
        options.lastRow = 3; // source rows 0..31: the first two rows of 16-row MCUs
        ReusedDecoder decoder;
        QImage whole, top;
        JpegHeader header;
        std::string error;
        QVERIFY(decoder.Decode(frame.data(), frame.size(), options, whole, header, error) ==
                FrameDecodeOutcome::Done);
        // A quarter of the entropy-coded data holds far more than two MCU rows of 15.
        const Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 3));
        QVERIFY(decoder.Decode(cut.data(), cut.size(), options, top, header, error) ==
                FrameDecodeOutcome::Done);
        QVERIFY(top == whole);
        // Read to the bottom, the cut frame's last rows differ from the whole one's.
        options.lastRow = -1;
        QImage cutWhole, fullWhole;
        QVERIFY(decoder.Decode(cut.data(), cut.size(), options, cutWhole, header, error) ==
                FrameDecodeOutcome::Done);
        QVERIFY(decoder.Decode(frame.data(), frame.size(), options, fullWhole, header, error) ==
                FrameDecodeOutcome::Done);
        QVERIFY(cutWhole != fullWhole);
    }

    // A decode whose token is set ends without a picture, and the same
    // decompressor then decodes the next frame as if new.
    void cancelledDecodeLeavesTheDecoderUsable()
    {
        const Bytes frame = SceneFrame(1, 320, 240, false, false);
        std::atomic<bool> cancel{true};
        FrameDecodeOptions options;
        options.cancel = &cancel;
        ReusedDecoder decoder;
        QImage picture;
        JpegHeader header;
        std::string error;
        QVERIFY(decoder.Decode(frame.data(), frame.size(), options, picture, header, error) ==
                FrameDecodeOutcome::Cancelled);
        cancel = false;
        QVERIFY(decoder.Decode(frame.data(), frame.size(), options, picture, header, error) ==
                FrameDecodeOutcome::Done);
        QVERIFY(picture == DecodeOnOneThread(frame, FrameDecodeOptions{}).picture);
    }

    // Jobs called off while they wait come back cancelled, without a picture;
    // the others are decoded. Every job is answered exactly once.
    void cancel()
    {
        const Bytes frame = SceneFrame(1, 160, 120, false, false);
        DecodePool pool(2);
        pool.SetDelayForTesting(20);
        std::map<std::uint64_t, DecodeResult> results;
        connect(&pool, &DecodePool::Finished, this,
                [&](const DecodeResult &result) { QVERIFY(results.emplace(result.ticket, result).second); });
        std::vector<std::pair<std::uint64_t, CancelToken>> jobs;
        for (int i = 0; i < 20; ++i) {
            DecodeJob job;
            job.bytes = ToBuffer(frame);
            const CancelToken token = job.cancel;
            jobs.emplace_back(pool.Submit(std::move(job)), token);
        }
        // The first two may already be running; every later one is still waiting.
        for (std::size_t i = 2; i < jobs.size(); i += 2)
            jobs[i].second.Cancel();
        QVERIFY(Drain(pool));
        QCOMPARE(results.size(), jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            const DecodeResult &result = results.at(jobs[i].first);
            if (i >= 2 && i % 2 == 0) {
                QVERIFY(result.status == DecodeResult::Status::Cancelled);
                QVERIFY(result.picture.isNull());
            } else {
                QVERIFY(result.status == DecodeResult::Status::Done);
                QCOMPARE(result.picture.size(), QSize(160, 120));
            }
        }
    }

    // A waiting job replaced keeps its ticket and its place; the job it
    // replaced is never answered. A job already taken cannot be replaced.
    void replaceWaitingJob()
    {
        const Bytes small = SceneFrame(1, 64, 48, false, false);
        const Bytes large = SceneFrame(2, 128, 96, false, false);
        DecodePool pool(2);
        pool.SetDelayForTesting(300);
        std::vector<DecodeResult> results;
        connect(&pool, &DecodePool::Finished, this, [&](const DecodeResult &r) { results.push_back(r); });
        std::vector<std::uint64_t> tickets;
        for (std::int64_t i = 0; i < 4; ++i) {
            DecodeJob job;
            job.bytes = ToBuffer(small);
            job.record = i;
            tickets.push_back(pool.Submit(std::move(job)));
        }
        // The two workers are asleep on jobs 0 and 1 by now; 2 and 3 wait.
        QTest::qWait(100);
        DecodeJob first;
        first.bytes = ToBuffer(large);
        first.record = 100;
        QVERIFY(!pool.Replace(tickets[0], first));
        QVERIFY(first.bytes.size() == large.size()); // left untouched
        DecodeJob third;
        third.bytes = ToBuffer(large);
        third.record = 102;
        QVERIFY(pool.Replace(tickets[2], third));
        QVERIFY(Drain(pool));
        QCOMPARE(results.size(), std::size_t{4});
        for (const DecodeResult &result : results) {
            QVERIFY(result.status == DecodeResult::Status::Done);
            const bool replaced = result.ticket == tickets[2];
            QCOMPARE(result.record, replaced ? std::int64_t{102} : std::int64_t(result.ticket - tickets[0]));
            QCOMPARE(result.picture.size(), replaced ? QSize(128, 96) : QSize(64, 48));
        }
    }

    // Urgent jobs go before background ones that waited longer.
    void urgentFirst()
    {
        const Bytes frame = SceneFrame(1, 64, 48, false, false);
        DecodePool pool(2);
        pool.SetDelayForTesting(30);
        std::vector<std::uint64_t> order;
        connect(&pool, &DecodePool::Finished, this, [&](const DecodeResult &r) { order.push_back(r.tag); });
        for (std::uint64_t i = 0; i < 8; ++i) {
            DecodeJob job;
            job.bytes = ToBuffer(frame);
            job.background = true;
            job.tag = i;
            pool.Submit(std::move(job));
        }
        DecodeJob urgent;
        urgent.bytes = ToBuffer(frame);
        urgent.tag = 100;
        pool.Submit(std::move(urgent));
        QVERIFY(Drain(pool));
        QCOMPARE(order.size(), std::size_t{9});
        // At most the two jobs the workers had taken (and the two after them,
        // taken while it was submitted) come before it.
        const auto at = std::find(order.begin(), order.end(), std::uint64_t{100}) - order.begin();
        QVERIFY2(at <= 4, qPrintable(QString::number(at)));
    }

    // A pool destroyed with work queued, running and waiting for delivery
    // leaves no job behind and delivers nothing afterwards.
    void noJobsLeftAtExit()
    {
        const Bytes frame = SceneFrame(1, 320, 240, false, false);
        QCOMPARE(DecodePool::LiveJobs(), 0);
        int delivered = 0;
        {
            DecodePool pool(2);
            connect(&pool, &DecodePool::Finished, this, [&](const DecodeResult &) { ++delivered; });
            for (int i = 0; i < 6; ++i) {
                DecodeJob job;
                job.bytes = ToBuffer(frame);
                pool.Submit(std::move(job));
            }
            // Some finish and wait undelivered; then many more wait in the queue.
            QTest::qWait(0);
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 200)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pool.SetDelayForTesting(5);
            for (int i = 0; i < 200; ++i) {
                DecodeJob job;
                job.bytes = ToBuffer(frame);
                pool.Submit(std::move(job));
            }
            QVERIFY(DecodePool::LiveJobs() > 100);
        }
        QCOMPARE(DecodePool::LiveJobs(), 0);
        const int before = delivered;
        QCoreApplication::processEvents();
        QCOMPARE(delivered, before);
    }
};

QTEST_GUILESS_MAIN(DecodePoolTest)
#include "decode_pool_test.moc"
