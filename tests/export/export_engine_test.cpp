// Exporting a stretch without the window: the video read back packet by
// packet with libavformat, JPEG files, manifest hashes, which records are
// covered, damaged records, and that a cancel, a full disk or an archive file
// as the target leave nothing behind.
#include "archive/ArchiveError.h"
#include "archive/PairArchive.h"
#include "core/SafeFileWrite.h"
#include "export/ExportEngine.h"
#include "export/ExportNames.h"
#include "export/ExportOutput.h"
#include "export/ExportSpan.h"
#include "testing/CoreTestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtTest>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, which has to know these
// types. The macro belongs at global scope, ahead of the first use.
Q_DECLARE_METATYPE(ExportFormat)
Q_DECLARE_METATYPE(samplegen::FrameDamage)
Q_DECLARE_METATYPE(std::optional<std::int64_t>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

using testsupport::TempArchive;

// Index stamps are day counts held in a double, while the rows give milliseconds: 40 ms become 40
// / 86400000, about 0.00000046 of a day.
constexpr double kMsPerDay = 86400000.0;

// Gives a key on 5 March 2004, the day of the generated records, read as UTC so that the machine's
// time zone does not shift it. Keys count milliseconds.
std::optional<std::int64_t> At(int hour, int minute, int second, int ms = 0)
{
    return TimeKeyOf(QDateTime(QDate(2004, 3, 5), QTime(hour, minute, second, ms), Qt::UTC));
}

// Inputs go round with the record number: record i, counted from 0, has input i % inputs + 1. With
// three inputs, record 2 is the first of input 3.
samplegen::ArchiveOptions Small(int frames, int inputs = 1)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = 64;
    options.height = 48;
    options.inputs = inputs; // records one second apart from 2004-03-05 14:07:09
    return options;
}

// An unreadable file gives empty bytes, so a missing output fails the comparison of contents that
// follows.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Cuts the stored frame out of the data file by the offset and size the generator recorded,
// without going through the archive reader or the exporter. A record number out of range throws
// from at().
QByteArray FrameBytes(const TempArchive &archive, std::size_t record)
{
    const samplegen::ArchiveRecord &r = archive.records().at(record);
    return ReadAll(archive.datPath()).mid(static_cast<qsizetype>(r.datOffset), r.frameSize);
}

// Expected hashes come from Qt's own SHA-256, never from the code under test.
QString HexOfBytes(const QByteArray &bytes)
{
    // The digits come in lower case and are compared as text, so the manifest has to write them
    // that way too.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Everything in a folder, hidden entries included, with sizes.
QStringList Listing(const QString &folder)
{
    QStringList entries;
    // An entry reads "out.mkv 5120". With the size in it, a comparison of two listings also
    // notices a file that was cut or has grown.
    for (const QFileInfo &info : QDir(folder).entryInfoList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        entries << info.fileName() + u' ' + QString::number(info.size());
    return entries;
}

// Drops what follows the last space, the size, so a name that contains spaces stays whole. Used
// where sizes may rightly differ between two listings.
QStringList Names(const QStringList &listing)
{
    QStringList names;
    for (const QString &entry : listing)
        names << entry.section(u' ', 0, -2);
    return names;
}

// Opens the archive and exports with these choices.
struct Exporter {
    // Both files are opened here, so a test that edits the archive's index has to do so before it
    // makes an Exporter, unless the change during an export is what it tests.
    explicit Exporter(const TempArchive &archive)
        : data(archive::OpenArchiveFile(QFile::encodeName(archive.datPath()).toStdString())),
          index(archive::OpenArchiveFile(QFile::encodeName(archive.indPath()).toStdString()))
    {
        // The request points into this same object, so an Exporter must not be copied or moved:
        // the copy's request would still refer to the old pair.
        request.archive = &pair;
        request.dataFileName = archive.datPath();
        request.indexFileName = archive.indPath();
        request.formats = RegionalFormatsFrom(QLocale::system());
    }
    // Sets the target and the format and leaves the rest of the request as the test filled it in,
    // so a stretch or an input chosen once holds for later runs too. Without a progress function
    // nothing can cancel the run.
    ExportResult Run(const QString &target, ExportFormat format, const ExportProgress &progress = {})
    {
        request.target = target;
        request.format = format;
        return RunExport(request, progress);
    }
    // Members are built in the order they are declared, so data and index have to stay ahead of
    // pair, which is made from them.
    archive::ArchiveFile data;
    archive::ArchiveFile index;
    archive::PairArchive pair{data, index};
    ExportRequest request;
};

// Counted after the kind, the tests use field 0 as the record number, 1 as its offset in the data
// file, 2 as its size, 6 as the SHA-256, 7 as the file name and 8 as the note or the reason for
// skipping.
struct Line {
    QString kind;
    QStringList fields; // after the kind
};

// Passes over comments, the column heading and empty pieces, among them the one behind the last
// line break. A line "frame", tab, "3", tab and so on gives the kind "frame" with "3" as field 0.
QList<Line> ManifestLines(const QString &manifest)
{
    QList<Line> lines;
    for (const QByteArray &raw : ReadAll(manifest).split('\n')) {
        if (raw.isEmpty() || raw.startsWith('#') || raw.startsWith("kind\t"))
            continue;
        QStringList fields = QString::fromUtf8(raw).split(u'\t');
        // A braced list is evaluated from left to right, so takeFirst has already removed the kind
        // when the remaining fields are copied.
        lines.append({fields.takeFirst(), fields});
    }
    return lines;
}

// Record numbers of the manifest's frame lines.
QList<std::int64_t> FrameRecords(const QString &manifest)
{
    // Keeps the manifest's order, so a comparison checks the sequence of records as well as the
    // choice. Skipped records have lines of another kind and are left out.
    QList<std::int64_t> records;
    for (const Line &line : ManifestLines(manifest)) {
        if (line.kind == QLatin1String("frame"))
            records << line.fields.at(0).toLongLong();
    }
    return records;
}

// One packet as read back, with its bytes copied out so that they outlive libavformat's buffer.
struct Packet {
    bool video = false;
    std::int64_t ptsMs = 0;
    std::int64_t durationMs = 0;
    QByteArray bytes;
};

// A non-empty error means the packets cannot be relied on. The stream's values stay 0 when no
// video packet was read, because they are filled in from such packets.
struct ReadBack {
    QString error;
    double frameRate = 0; // the video stream's average rate
    int videoCodec = 0;
    int width = 0;
    int height = 0;
    QList<Packet> packets;
};

// Every packet of the file as libavformat reads it, times in milliseconds.
ReadBack ReadVideo(const QString &path)
{
    ReadBack back;
    AVFormatContext *context = nullptr;
    // On failure avformat_open_input frees the context itself, so returning at once leaks nothing.
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        back.error = QStringLiteral("cannot open ") + path;
        return back;
    }
    // Does not return here: the error keeps the loop from running, and the packet and the context
    // are still released below.
    if (avformat_find_stream_info(context, nullptr) < 0)
        back.error = QStringLiteral("no stream info");
    AVPacket *packet = av_packet_alloc();
    // A read error ends the loop just as the end of the file does, so a damaged file shows up as
    // too few packets. That is why the tests compare the counts.
    while (back.error.isEmpty() && av_read_frame(context, packet) >= 0) {
        const AVStream *stream = context->streams[packet->stream_index];
        const AVRational ms{1, 1000};
        Packet read;
        read.video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (read.video) {
            back.frameRate = av_q2d(stream->avg_frame_rate);
            back.videoCodec = stream->codecpar->codec_id;
            back.width = stream->codecpar->width;
            back.height = stream->codecpar->height;
        }
        // Times are stored in the stream's own unit and are converted for comparison: a value of 3
        // in units of 1/25 s becomes 120 ms.
        read.ptsMs = av_rescale_q(packet->pts, stream->time_base, ms);
        read.durationMs = av_rescale_q(packet->duration, stream->time_base, ms);
        // Has to copy before av_packet_unref, which gives the packet's data back.
        read.bytes = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
        back.packets.append(read);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return back;
}

// With video false this gives the packets of the other streams, which the tests expect to be the
// subtitles.
QList<Packet> Only(const QList<Packet> &packets, bool video)
{
    QList<Packet> chosen;
    for (const Packet &p : packets) {
        if (p.video == video)
            chosen << p;
    }
    return chosen;
}

} // namespace

// The tests make a small generated archive, often edit its index or damage a frame, and export it
// through Exporter. They then judge the result by independent means: libavformat, Qt's SHA-256 and
// the folder's listing before and after. The progress callback serves as the hook for acting in
// the middle of an export, to cancel it, change the archive or put files in its way. Tests that
// need a file size limit run the export in a forked child.
class ExportEngineTest : public QObject {
    Q_OBJECT

private slots:
    void videoReadsBackByteForByte_data();
    void videoReadsBackByteForByte();
    void jpegFilesByteForByte();
    void recordsCovered_data();
    void recordsCovered();
    void damagedRecordsSkipped_data();
    void damagedRecordsSkipped();
    void leavesNothing_data();
    void leavesNothing();
    void existingFolderGetsNewSubFolder();
    void aviRate_data();
    void aviRate();
    void stretchFixedAtStart_data();
    void stretchFixedAtStart();
    void failedReadFails_data();
    void failedReadFails();
    void existingPairReplacedTogether_data();
    void existingPairReplacedTogether();
    void privateUntilCommitted_data();
    void privateUntilCommitted();
    void frameFileNames_data();
    void frameFileNames();
    void stampsPlaceRecords_data();
    void stampsPlaceRecords();
    void lateCancelLeavesNothing_data();
    void lateCancelLeavesNothing();
    void noReplacingWithoutExchange_data();
    void noReplacingWithoutExchange();
    void fileAppearingIsRefused_data();
    void fileAppearingIsRefused();
};

// Times are relative to the first frame written. A stamp that does not fit its neighbours moves
// just its own frame, while a stamp that is no number drops the record.
void ExportEngineTest::videoReadsBackByteForByte_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QList<double>>("stampMs");    // relative to the first; NaN: no time
    QTest::addColumn<QList<qint64>>("expectedMs"); // MKV presentation times
    QTest::addColumn<int>("notes");
    QTest::addColumn<QList<int>>("skipped"); // records listed as skipped
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("mkv at the recorded pace")
        << ExportFormat::Matroska << QList<double>{0, 40, 80, 1000, 1040}
        << QList<qint64>{0, 40, 80, 1000, 1040} << 0 << QList<int>{};
    // A stamp that is no time cannot be placed: listed as skipped, with its reason.
    QTest::newRow("mkv, a stamp without time and one going back")
        << ExportFormat::Matroska << QList<double>{0, 40, nan, 20, 2000} << QList<qint64>{0, 40, 41, 2000}
        << 1 << QList<int>{2};
    // 1e9 ms is about eleven and a half days ahead. The frame goes 1 ms behind the one before it,
    // 40 to 41, and gets a note; the frames at 120 and 160 keep their places.
    QTest::newRow("mkv, one far-future stamp moves one frame")
        << ExportFormat::Matroska << QList<double>{0, 40, 1e9, 120, 160} << QList<qint64>{0, 40, 41, 120, 160}
        << 1 << QList<int>{};
    // A stamp far in the past comes to the same result as one far in the future: 41 ms, with one
    // note.
    QTest::newRow("mkv, one far-past stamp moves one frame")
        << ExportFormat::Matroska << QList<double>{0, 40, -1e9, 120, 160}
        << QList<qint64>{0, 40, 41, 120, 160} << 1 << QList<int>{};
    // The first record is skipped, so record 1 becomes time 0 and nothing has to be moved or
    // noted.
    QTest::newRow("mkv, a bad first stamp") << ExportFormat::Matroska << QList<double>{nan, 0, 40, 80}
                                            << QList<qint64>{0, 40, 80} << 0 << QList<int>{0};
    // The first frame is kept at 0 although its stamp is out of line. The next goes 1 ms behind
    // it, and the rest keep their distances of 40 ms from there: 1, 41, 81.
    QTest::newRow("mkv, a far-future first stamp") << ExportFormat::Matroska << QList<double>{1e9, 0, 40, 80}
                                                   << QList<qint64>{0, 1, 41, 81} << 1 << QList<int>{};
    // Two frames with the same time are in order as they are, so neither is moved by 1 ms nor
    // noted.
    QTest::newRow("mkv, equal stamps stay equal")
        << ExportFormat::Matroska << QList<double>{0, 0, 40} << QList<qint64>{0, 0, 40} << 0 << QList<int>{};
    // AVI runs at one fixed rate, so the row gives no expected times; aviRate checks the rate.
    QTest::newRow("avi") << ExportFormat::Avi << QList<double>{0, 40, 80, 120} << QList<qint64>{} << 0
                         << QList<int>{};
}

void ExportEngineTest::videoReadsBackByteForByte()
{
    QFETCH(ExportFormat, format);
    QFETCH(QList<double>, stampMs);
    QFETCH(QList<qint64>, expectedMs);
    QFETCH(int, notes);
    QFETCH(QList<int>, skipped);

    // Two inputs, so that the subtitle texts can be told apart by record.
    TempArchive archive(Small(static_cast<int>(stampMs.size()), 2));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    const double start = records.front().frameTime;
    // Adding NaN gives NaN, so a row's "no time" reaches the index as a stamp that is not a
    // number. Just the times change; offsets and sizes stay valid.
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].frameTime = start + stampMs.at(static_cast<qsizetype>(i)) / kMsPerDay;
    QVERIFY(archive.rewriteIndex(records));

    Exporter exporter(archive);
    const QString target =
        archive.path(format == ExportFormat::Avi ? QStringLiteral("out.avi") : QStringLiteral("out.mkv"));
    const ExportResult result = exporter.Run(target, format);
    QList<std::size_t> written; // the records written, in order
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!skipped.contains(static_cast<int>(i)))
            written << i;
    }
    QCOMPARE(result.framesWritten, written.size());
    QCOMPARE(result.recordsSkipped, skipped.size());
    QCOMPARE(result.output, target);
    // The whole target name is kept in front, extension included: out.mkv gives
    // out.mkv.sha256.txt.
    QCOMPARE(result.manifest, target + QStringLiteral(".sha256.txt"));

    const ReadBack back = ReadVideo(target);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QCOMPARE(back.videoCodec, static_cast<int>(AV_CODEC_ID_MJPEG));
    QCOMPARE(back.width, 64);
    QCOMPARE(back.height, 48);
    const QList<Packet> video = Only(back.packets, true);
    QCOMPARE(video.size(), written.size());
    for (qsizetype i = 0; i < video.size(); ++i) {
        // The packet must equal the stored JPEG bytes exactly, which a picture decoded and encoded
        // again would not.
        QVERIFY2(video[i].bytes == FrameBytes(archive, written.at(i)),
                 qPrintable(QStringLiteral("packet %1 differs from its frame").arg(i)));
        if (format == ExportFormat::Matroska)
            QCOMPARE(video[i].ptsMs, expectedMs.at(i));
    }

    // Matroska carries the time label of each frame as a subtitle, while the AVI has no second
    // stream with packets.
    const QList<Packet> subtitles = Only(back.packets, false);
    if (format == ExportFormat::Avi) {
        QVERIFY(subtitles.isEmpty());
    } else {
        QCOMPARE(subtitles.size(), video.size());
        for (qsizetype i = 0; i < subtitles.size(); ++i) {
            QCOMPARE(subtitles[i].ptsMs, video[i].ptsMs);
            // Holds for frames with equal stamps too, where the distance to the next frame is 0:
            // in the row 0, 0, 40 the first subtitle still lasts at least 1 ms.
            QVERIFY(subtitles[i].durationMs >= 1);
        }
        // As the time label reads it, input and system included (records alternate inputs 1 and 2).
        if (stampMs.first() == 0)
            QCOMPARE(QString::fromUtf8(subtitles[0].bytes),
                     QStringLiteral("Время 05.03.2004 14:07:09 Система 1 : Вход 1"));
        // Goes by the record number and not the packet number. When record 0 was skipped, packet 1
        // is record 2, which has input 1.
        QVERIFY(QString::fromUtf8(subtitles[1].bytes)
                    .endsWith(written.at(1) % 2 == 1 ? QStringLiteral(" Система 1 : Вход 2")
                                                     : QStringLiteral(" Система 1 : Вход 1")));
    }

    // The manifest: a frame line per packet with its hash, the notes, and the video's hash.
    const QList<Line> lines = ManifestLines(result.manifest);
    int frames = 0;
    int noted = 0;
    bool videoLine = false;
    QList<int> skippedLines;
    for (const Line &line : lines) {
        if (line.kind == QLatin1String("skipped")) {
            skippedLines << line.fields.at(0).toInt();
            // A stamp that is no number is the one cause of skipping in these rows, so the reason
            // can be compared in full.
            QCOMPARE(line.fields.at(8), QStringLiteral("time stamp not a time"));
        } else if (line.kind == QLatin1String("frame")) {
            // The generator's own records can be used although the index was rewritten, since the
            // rows change nothing but the times.
            const auto record = static_cast<std::size_t>(line.fields.at(0).toLongLong());
            QCOMPARE(line.fields.at(1).toLongLong(), archive.records().at(record).datOffset);
            QCOMPARE(line.fields.at(2).toInt(), archive.records().at(record).frameSize);
            QCOMPARE(line.fields.at(6), HexOfBytes(FrameBytes(archive, record)));
            ++frames;
            // Field 8 of a frame line is empty unless its frame was moved, so this counts the
            // moved frames.
            noted += line.fields.at(8).isEmpty() ? 0 : 1;
        } else if (line.kind == QLatin1String("video")) {
            QCOMPARE(line.fields.at(6), HexOfBytes(ReadAll(target)));
            QCOMPARE(line.fields.at(7), QFileInfo(target).fileName());
            videoLine = true;
        }
    }
    QCOMPARE(frames, written.size());
    QCOMPARE(skippedLines, skipped);
    QCOMPARE(noted, notes);
    QVERIFY(videoLine);
    if (stampMs.first() == 0)
        QVERIFY(ReadAll(result.manifest).contains("\t2004-03-05T14:07:09.000\t1\t1\t"));
    // The hash returned to the caller has to match the manifest as it stands on disk, not an
    // earlier state of its text.
    QCOMPARE(QString::fromStdString(result.manifestSha256), HexOfBytes(ReadAll(result.manifest)));
}

// The rate is the number of gaps between usable stamps divided by the time they span; where that
// gives nothing sensible, it is 25.
void ExportEngineTest::aviRate_data()
{
    QTest::addColumn<QList<double>>("stampMs"); // relative to the first record's; NaN: no time
    QTest::addColumn<double>("rate");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Four stamps have three gaps in 60 ms, and 3 / 0.06 s = 50.
    QTest::newRow("steady") << QList<double>{0, 20, 40, 60} << 50.0;
    // Without the first stamp, four remain with three gaps in 300 ms, which gives 10.
    QTest::newRow("a bad first stamp") << QList<double>{nan, 0, 100, 200, 300} << 10.0;
    // The stray stamp drops out of both counts: 0, 100, 300 and 400 have three gaps in 400 ms, and
    // 3 / 0.4 s = 7.5.
    QTest::newRow("one far-future stamp") << QList<double>{0, 100, 1e9, 300, 400} << 7.5;
    QTest::newRow("one frame") << QList<double>{0} << 25.0;
    // One gap of 5 s would be 0.2 frames a second. A rate below one falls back to 25.
    QTest::newRow("slower than one a second") << QList<double>{0, 5000} << 25.0;
    // With one of the two stamps out of line there is no gap left to measure, as with a single
    // frame.
    QTest::newRow("one good stamp of two") << QList<double>{1e9, 0} << 25.0;
}

void ExportEngineTest::aviRate()
{
    QFETCH(QList<double>, stampMs);
    QFETCH(double, rate);
    TempArchive archive(Small(static_cast<int>(stampMs.size())));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    std::vector<samplegen::ArchiveRecord> records = archive.records();
    const double start = records.front().frameTime;
    for (std::size_t i = 0; i < records.size(); ++i)
        records[i].frameTime = start + stampMs.at(static_cast<qsizetype>(i)) / kMsPerDay;
    QVERIFY(archive.rewriteIndex(records));
    Exporter exporter(archive);
    const QString target = archive.path(QStringLiteral("out.avi"));
    exporter.Run(target, ExportFormat::Avi);
    const ReadBack back = ReadVideo(target);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    // The file stores the rate as a fraction, so it is compared with a small tolerance.
    QVERIFY2(std::abs(back.frameRate - rate) < 0.01, qPrintable(QString::number(back.frameRate)));
}

// The archive changes while the export runs. Growth must not add frames, and a loss must fail the
// export instead of shortening it quietly.
void ExportEngineTest::stretchFixedAtStart_data()
{
    QTest::addColumn<QString>("change"); // made to the index while the export runs
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("index shrinks, mkv") << "shrink" << ExportFormat::Matroska;
    QTest::newRow("index shrinks, folder") << "shrink" << ExportFormat::JpegFolder;
    QTest::newRow("index grows") << "grow" << ExportFormat::Avi;
    QTest::newRow("data file shrinks, mkv") << "shrink data" << ExportFormat::Matroska;
    QTest::newRow("data file shrinks, folder") << "shrink data" << ExportFormat::JpegFolder;
}

void ExportEngineTest::stretchFixedAtStart()
{
    QFETCH(QString, change);
    QFETCH(ExportFormat, format);
    constexpr int kRecords = 4200; // more than the index is read at once
    samplegen::ArchiveOptions options = Small(kRecords);
    // Tiny pictures keep an archive of 4200 frames small.
    options.width = 16;
    options.height = 16;
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QStringList before = Listing(archive.dir());
    // Kept in memory so that the growing case has valid index bytes to append.
    const QByteArray index = ReadAll(archive.indPath());

    Exporter exporter(archive);
    const QString target = archive.path(format == ExportFormat::JpegFolder ? QStringLiteral("frames")
                                        : format == ExportFormat::Avi      ? QStringLiteral("out.avi")
                                                                           : QStringLiteral("out.mkv"));
    bool changed = false;
    const ExportProgress progress = [&](std::int64_t done, std::int64_t) {
        // changed limits the edit to one time, in case the same count is reported again, and later
        // proves that the edit took place.
        if (done == 10 && !changed) {
            changed = true;
            QFile file(archive.indPath());
            // 5100 bytes are far too few for 4200 records, so the export, at its tenth, still has
            // most of its records to read from a part that is gone.
            if (change == QLatin1String("shrink"))
                file.resize(100 * 51);                       // as a recorder cutting its index short
            else if (change == QLatin1String("shrink data")) // cut at record 50: its frame and those after
                QFile::resize(archive.datPath(), archive.records().at(50).datOffset);
            else if (file.open(QIODevice::Append))
                file.write(index.left(200 * 51)); // as a recorder adding records
        }
        return true;
    };
    // The records appended during the run have to stay out: 4200 were there at the start and 4200
    // are written.
    if (change == QLatin1String("grow")) {
        const ExportResult result = exporter.Run(target, format, progress);
        QCOMPARE(result.framesWritten, kRecords); // the stretch as it was at the start
        QCOMPARE(FrameRecords(result.manifest).size(), kRecords);
        return;
    }
    // Losing part of the archive must end in ArchiveError with the read error's text. A result
    // with fewer frames would pass off a partial export as a complete one.
    try {
        const ExportResult result = exporter.Run(target, format, progress);
        QFAIL(qPrintable(QStringLiteral("reported success with %1 frames").arg(result.framesWritten)));
    } catch (const archive::ArchiveError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(archive::kStreamReadError));
    }
    QVERIFY(changed);
    // Compared without sizes, because the test itself has shortened one of the archive's files.
    QCOMPARE(Names(Listing(archive.dir())), Names(before)); // nothing committed, nothing left
}

void ExportEngineTest::failedReadFails_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("mkv") << ExportFormat::Matroska;
    QTest::newRow("folder") << ExportFormat::JpegFolder;
}

// Unlike a damaged record, which is skipped and listed, a read that fails has to end the whole
// export and leave the folder unchanged.
void ExportEngineTest::failedReadFails()
{
    QFETCH(ExportFormat, format);
    TempArchive archive(Small(3));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QStringList before = Listing(archive.dir());
    Exporter exporter(archive);
    // The data file's descriptor now fails every read (a write-only file of
    // the same size), as a disk that returns I/O errors would.
    const QByteArray unreadable = QFile::encodeName(elsewhere.filePath(QStringLiteral("unreadable")));
    const int fd = ::open(unreadable.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    // The size has to match, so that the records still lie within the file and the failure comes
    // from the read itself.
    QCOMPARE(::ftruncate(fd, QFileInfo(archive.datPath()).size()), 0);
    // Puts the write-only file under the descriptor number the exporter already holds. The archive
    // was opened normally before, so opening is not what fails.
    QVERIFY(::dup2(fd, exporter.data.fd()) >= 0);
    ::close(fd);
    const QString target = archive.path(format == ExportFormat::JpegFolder ? QStringLiteral("frames")
                                                                           : QStringLiteral("out.mkv"));
    try {
        exporter.Run(target, format);
        QFAIL("a failed read was not an error of the export");
    } catch (const archive::ArchiveError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(archive::kStreamReadError));
    }
    QCOMPARE(Listing(archive.dir()), before);
}

// replace is the permission in the request; fail adds a size limit that the new files cannot keep
// to.
void ExportEngineTest::existingPairReplacedTogether_data()
{
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("fail"); // the new pair cannot be completed (the file size limit)
    QTest::newRow("not to be replaced") << false << false;
    QTest::newRow("replaced") << true << false;
    QTest::newRow("replacing fails") << true << true;
}

// The video and its manifest count as one unit: either both are new afterwards, or both are the
// old ones.
void ExportEngineTest::existingPairReplacedTogether()
{
    QFETCH(bool, replace);
    QFETCH(bool, fail);
    samplegen::ArchiveOptions options = Small(6);
    // Larger pictures make a video that cannot fit within the 3000 bytes allowed below.
    options.width = 320;
    options.height = 240;
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString target = archive.path(QStringLiteral("out.mkv"));
    for (const QString &name : {target, target + QStringLiteral(".sha256.txt")}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier\n") == 8);
    }
    const QStringList before = Listing(archive.dir());
    // The listing is part of the check, so a temporary file or a backup copy left beside the old
    // pair fails it as well.
    const auto oldPairIntact = [&] {
        return ReadAll(target) == "earlier\n" &&
               ReadAll(target + QStringLiteral(".sha256.txt")) == "earlier\n" &&
               Listing(archive.dir()) == before;
    };
    if (fail) {
        // A child is needed because the limit holds for the whole process, and with the hard limit
        // lowered too it could not be raised again for the later tests.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            Exporter exporter(archive);
            exporter.request.replaceExisting = true;
            // The limit is in bytes for a single file. Passing it makes the write fail and raises
            // SIGXFSZ, which kills a process that does not ignore or handle it; the parent checks
            // for a normal exit.
            const rlimit limit{3000, 3000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                exporter.Run(target, ExportFormat::Matroska);
            } catch (const FileWriteError &) {
                ::_exit(0);
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The child gives 0 just for FileWriteError. A success and an exception of another type
        // both end in 1.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(oldPairIntact());
        return;
    }
    Exporter exporter(archive);
    exporter.request.replaceExisting = replace;
    try {
        const ExportResult result = exporter.Run(target, ExportFormat::Matroska);
        // A result may come only when replacing was permitted; the handler below checks the
        // opposite case.
        QVERIFY(replace);
        QCOMPARE(Names(Listing(archive.dir())), Names(before)); // the same two names, no old copies left
        QCOMPARE(Only(ReadVideo(target).packets, true).size(), 6);
        QCOMPARE(FrameRecords(result.manifest).size(), 6);
    } catch (const ExportTargetExists &e) {
        QVERIFY(!replace);
        // Both names are reported together, the video first, so that a caller can ask about them
        // in one question.
        QCOMPARE(e.Existing(), QStringList({target, target + QStringLiteral(".sha256.txt")}));
        QVERIFY(oldPairIntact());
    }
}

void ExportEngineTest::privateUntilCommitted_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("mkv") << ExportFormat::Matroska;
    QTest::newRow("folder") << ExportFormat::JpegFolder;
}

// While the export is unfinished, its temporary files must be closed to other users. Once
// committed, the results have the permissions the umask gives an ordinary file or folder.
void ExportEngineTest::privateUntilCommitted()
{
    QFETCH(ExportFormat, format);
    TempArchive archive(Small(3));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // A fixed mask makes the final modes predictable on any machine. The old one is put back right
    // after the run, ahead of the comparisons, which can leave the function early.
    const mode_t mask = ::umask(022);
    Exporter exporter(archive);
    QStringList seen;
    const bool folder = format == ExportFormat::JpegFolder;
    const QString target = archive.path(folder ? QStringLiteral("frames") : QStringLiteral("out.mkv"));
    const ExportResult result = exporter.Run(target, format, [&](std::int64_t done, std::int64_t) {
        // By the first report the temporary entries exist and nothing has been committed yet.
        if (done == 1) {
            for (const QFileInfo &info :
                 QDir(archive.dir()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                struct stat st {};
                // Temporary names begin with a dot and end in a part of their own, so dropping the
                // first and last pieces between dots leaves the target's name: ".out.mkv.x1" gives
                // "out.mkv". The mode is added in octal.
                if (info.fileName().startsWith(u'.') && ::lstat(QFile::encodeName(info.filePath()), &st) == 0)
                    seen << info.fileName().section(u'.', 1, -2) + u' ' +
                                QString::number(st.st_mode & 07777, 8);
            }
        }
        return true;
    });
    ::umask(mask);
    seen.sort();
    // For a folder one entry is enough, since mode 700 on it closes off the files inside.
    const QStringList expected =
        folder ? QStringList{QStringLiteral("frames 700")}
               : QStringList{QStringLiteral("out.mkv 600"), QStringLiteral("out.mkv.sha256.txt 600")};
    QCOMPARE(seen, expected);
    for (const QString &name : {result.output, result.manifest}) {
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(name), &st), 0);
        // With mask 022 a file comes to 0666 less 022 = 0644 and a folder to 0777 less 022 = 0755.
        // A folder export is checked on both, as its manifest is a file inside it.
        QCOMPARE(st.st_mode & 07777, static_cast<mode_t>(S_ISDIR(st.st_mode) ? 0755 : 0644));
    }
}

void ExportEngineTest::frameFileNames_data()
{
    QTest::addColumn<QString>("dataFile");
    QTest::addColumn<qint64>("record");
    QTest::addColumn<std::optional<std::int64_t>>("key");
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("name");
    // The record number is padded to six digits, so 42 becomes 000042, and the milliseconds get
    // their own group at the end of the time.
    QTest::newRow("plain") << "/a/ev.dat" << 42LL << At(14, 30, 0, 640) << 3
                           << "ev_000042_20040305-143000-640_in3.jpg";
    // A % followed by a digit is a place marker to QString::arg, so filling the name in step by
    // step could put a value into the data file's own name.
    QTest::newRow("a % in the name stays")
        << "/a/cam%1.dat" << 42LL << At(14, 30, 0) << 4 << "cam%1_000042_20040305-143000-000_in4.jpg";
    // Seven digits are written in full, not cut to six, and a record without a time gets notime in
    // its place.
    QTest::newRow("%2 and %4 too") << "/a/x%2%4.dat" << 1234567LL << std::optional<std::int64_t>() << 16
                                   << "x%2%4_1234567_notime_in16.jpg";
}

void ExportEngineTest::frameFileNames()
{
    QFETCH(QString, dataFile);
    QFETCH(qint64, record);
    QFETCH(std::optional<std::int64_t>, key);
    QFETCH(int, input);
    QFETCH(QString, name);
    QCOMPARE(FrameFileName(dataFile, record, key, input), name);
}

void ExportEngineTest::jpegFilesByteForByte()
{
    TempArchive archive(Small(3, 2), QStringLiteral("ev"));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    Exporter exporter(archive);
    const QString target = archive.path(QStringLiteral("frames"));
    // The target is given with a trailing slash, while the output is reported without one.
    const ExportResult result = exporter.Run(target + u'/', ExportFormat::JpegFolder);
    QCOMPARE(result.output, target);
    QCOMPARE(result.manifest, target + QStringLiteral("/manifest.sha256.txt"));
    QCOMPARE(result.framesWritten, 3);

    const QStringList names{QStringLiteral("ev_000000_20040305-140709-000_in1.jpg"),
                            QStringLiteral("ev_000001_20040305-140710-000_in2.jpg"),
                            QStringLiteral("ev_000002_20040305-140711-000_in1.jpg")};
    // The sort is by case, so the capitals of SHA256SUMS come first. Hidden files are included,
    // which shows that no temporary file stayed in the folder.
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({QStringLiteral("SHA256SUMS")}) + names +
                 QStringList{QStringLiteral("manifest.sha256.txt")});
    QStringList sums;
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray bytes = ReadAll(QDir(target).filePath(names[i]));
        QCOMPARE(bytes, FrameBytes(archive, static_cast<std::size_t>(i)));
        // Two spaces between hash and name are the form sha256sum reads.
        sums << HexOfBytes(bytes) + QStringLiteral("  ") + names[i];
    }
    // The manifest is listed last and has a sum of its own, so a change to it is noticed along
    // with changes to the pictures.
    sums << HexOfBytes(ReadAll(result.manifest)) + QStringLiteral("  manifest.sha256.txt");
    QCOMPARE(QString::fromStdString(result.manifestSha256), HexOfBytes(ReadAll(result.manifest)));
    QCOMPARE(QString::fromUtf8(ReadAll(QDir(target).filePath(QStringLiteral("SHA256SUMS"))))
                 .split(u'\n', Qt::SkipEmptyParts),
             sums);
    // Ties the manifest to the files: the record number in field 0 must lead to the name in field
    // 7.
    for (const Line &line : ManifestLines(result.manifest)) {
        if (line.kind == QLatin1String("frame"))
            QCOMPARE(line.fields.at(7), names.at(line.fields.at(0).toInt()));
    }

    // sha256sum checks the folder as it stands.
    QProcess check;
    // SHA256SUMS holds bare file names, so the check has to run inside the folder.
    check.setWorkingDirectory(target);
    check.start(QStringLiteral("sha256sum"),
                {QStringLiteral("-c"), QStringLiteral("--quiet"), QStringLiteral("SHA256SUMS")});
    // Also fails when sha256sum cannot be started at all.
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);
}

// Both ends of the stretch are inclusive, and an empty value sets no limit. Refusal is the
// expected error text, empty where the export should succeed.
void ExportEngineTest::recordsCovered_data()
{
    QTest::addColumn<std::optional<std::int64_t>>("from");
    QTest::addColumn<std::optional<std::int64_t>>("to");
    QTest::addColumn<std::optional<int>>("input");
    QTest::addColumn<QList<std::int64_t>>("records");
    QTest::addColumn<QString>("refusal");
    using Keys = QList<std::int64_t>;
    const std::optional<std::int64_t> none;
    const std::optional<int> all;
    // Eight records, 14:07:09 to 14:07:16, inputs 1, 2, 1, 2, …
    QTest::newRow("whole archive") << none << none << all << Keys{0, 1, 2, 3, 4, 5, 6, 7} << "";
    // Starting at 14:07:10.500 leaves out record 1, at 14:07:10; the end at 14:07:13 is the time
    // of record 4, which is still covered.
    QTest::newRow("between records") << At(14, 7, 10, 500) << At(14, 7, 13) << all << Keys{2, 3, 4} << "";
    QTest::newRow("on records") << At(14, 7, 10) << At(14, 7, 12) << all << Keys{1, 2, 3} << "";
    // Record 3 is at 14:07:12 and within the stretch, record 4 at 14:07:13 is outside it.
    QTest::newRow("To covers its whole second")
        << At(14, 7, 10) << At(14, 7, 12, 300) << all << Keys{1, 2, 3} << "";
    // A start before the first record is no error, and an end equal to its time still covers that
    // one record.
    QTest::newRow("from before the archive") << At(14, 0, 0) << At(14, 7, 9) << all << Keys{0} << "";
    QTest::newRow("to after the archive") << At(14, 7, 15) << At(15, 0, 0) << all << Keys{6, 7} << "";
    QTest::newRow("after the archive") << At(14, 8, 0) << none << all << Keys{} << kNoRecordsText;
    QTest::newRow("before the archive") << none << At(14, 7, 8) << all << Keys{} << kNoRecordsText;
    // Has a text of its own, so that swapped ends are not mistaken for a stretch without records.
    QTest::newRow("From after To") << At(14, 7, 12) << At(14, 7, 11) << all << Keys{} << kFromAfterToText;
    QTest::newRow("input box on") << none << none << std::optional<int>(2) << Keys{1, 3, 5, 7} << "";
    // The stretch covers records 1 and 2, and record 2 is of input 1, which leaves record 1.
    QTest::newRow("input box on, within the stretch")
        << At(14, 7, 10) << At(14, 7, 11) << std::optional<int>(2) << Keys{1} << "";
    QTest::newRow("input with no records")
        << none << none << std::optional<int>(3) << Keys{} << kNoRecordsText;
}

void ExportEngineTest::recordsCovered()
{
    QFETCH(std::optional<std::int64_t>, from);
    QFETCH(std::optional<std::int64_t>, to);
    QFETCH(std::optional<int>, input);
    QFETCH(QList<std::int64_t>, records);
    QFETCH(QString, refusal);

    TempArchive archive(Small(8, 2));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QStringList before = Listing(archive.dir());
    Exporter exporter(archive);
    exporter.request.fromKey = from;
    exporter.request.toKey = to;
    exporter.request.input = input;
    const QString target = archive.path(QStringLiteral("out.mkv"));
    try {
        const ExportResult result = exporter.Run(target, ExportFormat::Matroska);
        // Catches a row that should have been refused but came back with a result.
        QVERIFY2(refusal.isEmpty(), "the export was not refused");
        QCOMPARE(FrameRecords(result.manifest), records);
        // The manifest and the video are counted separately, so a record listed but not written,
        // or the reverse, fails.
        QCOMPARE(Only(ReadVideo(target).packets, true).size(), records.size());
    } catch (const ExportError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), refusal);
        QCOMPARE(Listing(archive.dir()), before); // nothing written
    }
}

// Record 1 of three is damaged. Where it cannot be exported, records 0 and 2 still are, and the
// manifest says why 1 is missing.
void ExportEngineTest::damagedRecordsSkipped_data()
{
    QTest::addColumn<samplegen::FrameDamage>("damage");
    QTest::addColumn<bool>("otherSize"); // record 1 points at a frame of another picture size
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("reason"); // empty: the record is exported as stored
    using D = samplegen::FrameDamage;
    // The brackets hold the text of the underlying error, so the manifest tells the different
    // causes apart.
    QTest::newRow("outside the data file")
        << D::PastEnd << false << ExportFormat::Matroska << "outside the data file (Stream read error)";
    QTest::newRow("negative size") << D::NegativeSize << false << ExportFormat::Matroska
                                   << "outside the data file (Out of memory while expanding memory stream)";
    // The reason stops before the error's number because damagedRecordsSkipped compares just the
    // beginning.
    QTest::newRow("not a JPEG") << D::NotJpeg << false << ExportFormat::JpegFolder
                                << "not a JPEG (JPEG error #";
    QTest::newRow("zero size") << D::ZeroSize << false << ExportFormat::Avi << "not a JPEG (JPEG error #";
    // A frame cut short is exported with the bytes it has and is not listed as skipped.
    QTest::newRow("truncated, exported as stored") << D::Truncated << false << ExportFormat::Matroska << "";
    // A video stream has one picture size, which the first frame sets; a frame of another size
    // cannot go into it.
    QTest::newRow("another picture size") << D::None << true << ExportFormat::Matroska
                                          << "picture size 32x24 differs from the first frame's 64x48";
    // As a file of its own the same picture is no problem, so it is exported and no reason is
    // expected.
    QTest::newRow("another picture size, own file") << D::None << true << ExportFormat::JpegFolder << "";
}

void ExportEngineTest::damagedRecordsSkipped()
{
    QFETCH(samplegen::FrameDamage, damage);
    QFETCH(bool, otherSize);
    QFETCH(ExportFormat, format);
    QFETCH(QString, reason);

    samplegen::ArchiveOptions options = Small(3);
    if (damage != samplegen::FrameDamage::None)
        options.damage[1] = damage;
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    if (otherSize) {
        // A plain grey picture of 32 by 24 with three bytes a pixel, half the archive's 64 by 48
        // in each direction.
        const std::vector<std::uint8_t> pixels(32 * 24 * 3, 128);
        const std::vector<std::uint8_t> small = samplegen::EncodeJpeg(pixels.data(), 32, 24, 3, 80);
        QFile dat(archive.datPath());
        QVERIFY(dat.open(QIODevice::Append));
        std::vector<samplegen::ArchiveRecord> records = archive.records();
        // The size before the write is where the new frame is going to begin, so it has to be
        // taken first.
        records[1].datOffset = dat.size();
        records[1].frameSize = static_cast<std::int32_t>(small.size());
        QCOMPARE(dat.write(reinterpret_cast<const char *>(small.data()), static_cast<qint64>(small.size())),
                 static_cast<qint64>(small.size()));
        // Closing writes out QFile's buffer, so that the frame is in the file before the export
        // reads it.
        dat.close();
        QVERIFY(archive.rewriteIndex(records));
    }

    Exporter exporter(archive);
    const QString target = archive.path(format == ExportFormat::JpegFolder ? QStringLiteral("frames")
                                        : format == ExportFormat::Avi      ? QStringLiteral("out.avi")
                                                                           : QStringLiteral("out.mkv"));
    const ExportResult result = exporter.Run(target, format);
    QCOMPARE(result.recordsSkipped, reason.isEmpty() ? 0 : 1);
    QCOMPARE(result.framesWritten, reason.isEmpty() ? 3 : 2);
    const QList<std::int64_t> exported =
        reason.isEmpty() ? QList<std::int64_t>{0, 1, 2} : QList<std::int64_t>{0, 2};
    QCOMPARE(FrameRecords(result.manifest), exported);
    for (const Line &line : ManifestLines(result.manifest)) {
        if (line.kind == QLatin1String("skipped")) {
            QCOMPARE(line.fields.at(0), QStringLiteral("1"));
            QVERIFY2(line.fields.at(8).startsWith(reason), qPrintable(line.fields.at(8)));
        }
    }
    if (format != ExportFormat::JpegFolder)
        QCOMPARE(Only(ReadVideo(target).packets, true).size(), result.framesWritten);
}

// Whatever ends the export early, the folder and both archive files must be as they were, down to
// their modification times.
void ExportEngineTest::leavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<ExportFormat>("format");
    QTest::addColumn<QString>("error"); // %1: the data file, %2: the index file
    for (const auto &[name, format] :
         {std::pair{"mkv", ExportFormat::Matroska}, std::pair{"folder", ExportFormat::JpegFolder}}) {
        QTest::addRow("%s, cancel", name) << "cancel" << format << "";
        QTest::addRow("%s, full disk", name) << "full disk" << format << kStreamWriteError;
        QTest::addRow("%s, the data file as target", name)
            << "data file" << format << "Cannot create file %1";
    }
    // The index is protected in the same way as the data file, whichever of the two the target
    // names.
    QTest::newRow("avi, the index file as target")
        << "index file" << ExportFormat::Avi << "Cannot create file %2";
}

void ExportEngineTest::leavesNothing()
{
    QFETCH(QString, how);
    QFETCH(ExportFormat, format);
    QFETCH(QString, error);

    samplegen::ArchiveOptions options = Small(6);
    options.width = 320;
    options.height = 240; // frames of a few KiB, past the file size limit below
    TempArchive archive(options);
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    // Old enough that a touch would show.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    for (const QString &file : {archive.datPath(), archive.indPath()}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    const QByteArray dat = ReadAll(archive.datPath());
    const QByteArray ind = ReadAll(archive.indPath());
    const QStringList before = Listing(archive.dir());

    const bool video = format != ExportFormat::JpegFolder;
    // The row with the index file is an AVI, but its target is replaced below, so the .mkv name is
    // not used for it.
    QString target = archive.path(video ? QStringLiteral("out.mkv") : QStringLiteral("frames"));
    if (how == QLatin1String("data file"))
        target = archive.datPath();
    else if (how == QLatin1String("index file"))
        target = archive.indPath();

    if (how == QLatin1String("full disk")) {
        // In a child of its own: the limit and the ignored signal stay there.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            Exporter exporter(archive);
            const rlimit limit{2000, 2000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The code tells the parent what happened: 0 for the expected write error, 2 for a
            // FileWriteError with another text, 1 for another exception and 3 when no exception
            // came.
            int code = 3;
            try {
                exporter.Run(target, format);
            } catch (const FileWriteError &e) {
                code = std::string(e.what()) == kStreamWriteError ? 0 : 2;
            } catch (...) {
                code = 1;
            }
            ::_exit(code);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status), "the export was killed instead of failing");
        QCOMPARE(WEXITSTATUS(status), 0); // "Stream write error"
    } else {
        Exporter exporter(archive);
        try {
            // Goes on until the third frame is reported, and then stops just in the cancel rows.
            const ExportResult result = exporter.Run(target, format, [&](std::int64_t done, std::int64_t) {
                return how != QLatin1String("cancel") || done < 3;
            });
            // Reached when Run returned without throwing, which is right for a cancel alone; a row
            // that expects an error text fails here.
            QVERIFY(result.cancelled);
            QVERIFY(error.isEmpty());
        } catch (const FileWriteError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString(error)
                                                      .replace(QStringLiteral("%1"), archive.datPath())
                                                      .replace(QStringLiteral("%2"), archive.indPath()));
        }
    }
    QCOMPARE(Listing(archive.dir()), before);
    QCOMPARE(ReadAll(archive.datPath()), dat);
    QCOMPARE(ReadAll(archive.indPath()), ind);
    // The times are compared to the millisecond with the date set three days back, so even opening
    // a file for writing in a way that touched it would show.
    QCOMPARE(QFileInfo(archive.datPath()).lastModified().toUTC(), old);
    QCOMPARE(QFileInfo(archive.indPath()).lastModified().toUTC(), old);
}

// An existing folder given as the target is not filled directly. The export makes a folder inside
// it, named after the data file, the input and the stretch.
void ExportEngineTest::existingFolderGetsNewSubFolder()
{
    TempArchive archive(Small(4, 3), QStringLiteral("ev"));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    Exporter exporter(archive);
    exporter.request.input = 3;
    exporter.request.fromKey = At(14, 7, 9);
    exporter.request.toKey = At(14, 9, 0);
    const ExportResult first = exporter.Run(archive.dir(), ExportFormat::JpegFolder);
    // Both ends fall on the same day, so the date is written once: 20040305-140709_140900.
    QCOMPARE(first.output, archive.path(QStringLiteral("ev_in3_20040305-140709_140900")));
    // The same again: a new folder beside the first, never into it.
    const ExportResult second = exporter.Run(archive.dir(), ExportFormat::JpegFolder);
    QCOMPARE(second.output, archive.path(QStringLiteral("ev_in3_20040305-140709_140900_2")));
    // With three inputs and four records, record 2 is the only one of input 3.
    QCOMPARE(FrameRecords(second.manifest), QList<std::int64_t>{2});
    // Without an input that part of the name is left out. One minute past midnight plus 86400000
    // ms is the next day, so the end gets a date of its own.
    QCOMPARE(StretchName(QStringLiteral("/a/ev.dat"), {}, At(23, 59, 0), At(0, 1, 0).value() + 86400000),
             QStringLiteral("ev_20040305-235900_20040306-000100"));
}

namespace {

// Stands in for a file system whose renames know no flags, or only no exchange.
int exchangeFailures = 0;
// Fails an exchange with EINVAL, as the system does where the file system lacks it, and counts the
// attempts. Other flags go through to the real call, so a rename that refuses to overwrite still
// works.
int RenameWithoutExchange(const char *from, const char *to, unsigned int flags)
{
    if (flags == RENAME_EXCHANGE) {
        ++exchangeFailures;
        errno = EINVAL;
        return -1;
    }
    return flags == 0 ? ::rename(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
// Refuses all flags, so the caller has to manage with a plain rename, which would silently
// overwrite an existing file.
int RenameWithoutFlags(const char *from, const char *to, unsigned int flags)
{
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return ::rename(from, to);
}

} // namespace

// One bad stamp must not change which other records the stretch covers. Inside the stretch the
// record's neighbours decide, so it is still exported.
void ExportEngineTest::stampsPlaceRecords_data()
{
    // Twenty records one second apart from 14:07:09; the stretch is 14:07:12
    // (record 3) to 14:07:25 (record 16). One record gets another stamp.
    QTest::addColumn<int>("record");
    QTest::addColumn<double>("stamp"); // the index's own date value
    QTest::addColumn<QList<std::int64_t>>("frames");
    QTest::addColumn<QList<std::int64_t>>("skipped");
    QTest::addColumn<QList<std::int64_t>>("marked"); // frames noted as misplaced
    // The default of -1 matches no record. range(3, 16, 10) gives 3 to 9 and 11 to 16, thirteen
    // records.
    const auto range = [](std::int64_t first, std::int64_t last, std::int64_t without = -1) {
        QList<std::int64_t> records;
        for (std::int64_t r = first; r <= last; ++r)
            if (r != without)
                records << r;
        return records;
    };
    using Records = QList<std::int64_t>;
    // Records 9 and 11 both lie in the stretch, so record 10 belongs to it whatever its stamp
    // says; it is exported and marked as misplaced.
    QTest::newRow("jumped inside") << 10 << 50000.0 << range(3, 16) << Records{} << Records{10};
    QTest::newRow("sunk inside") << 10 << 1.0 << range(3, 16) << Records{} << Records{10};
    QTest::newRow("year after 9999 inside") << 10 << 3500000.0 << range(3, 16) << Records{} << Records{10};
    // Without a number there is no stamp to correct, so the record is listed as skipped instead of
    // marked.
    QTest::newRow("not a time inside")
        << 10 << std::numeric_limits<double>::quiet_NaN() << range(3, 16, 10) << Records{10} << Records{};
    // At the edge there is no neighbour inside the stretch on both sides, so record 3 is left out
    // and the stretch begins with 4. It is neither skipped nor marked, because it does not count
    // as covered.
    QTest::newRow("jumped at the start") << 3 << 50000.0 << range(4, 16) << Records{} << Records{};
    QTest::newRow("sunk at the start") << 3 << 1.0 << range(4, 16) << Records{} << Records{};
    // The same at the other end: record 16 drops out and 15 is the last.
    QTest::newRow("jumped at the end") << 16 << 50000.0 << range(3, 15) << Records{} << Records{};
    QTest::newRow("sunk at the end") << 16 << 1.0 << range(3, 15) << Records{} << Records{};
    // A wrong stamp outside the stretch neither pulls its record in nor moves the beginning away
    // from record 3.
    QTest::newRow("jumped before the stretch") << 1 << 50000.0 << range(3, 16) << Records{} << Records{};
    QTest::newRow("sunk after the stretch") << 18 << 1.0 << range(3, 16) << Records{} << Records{};
}

void ExportEngineTest::stampsPlaceRecords()
{
    QFETCH(int, record);
    QFETCH(double, stamp);
    QFETCH(QList<std::int64_t>, frames);
    QFETCH(QList<std::int64_t>, skipped);
    QFETCH(QList<std::int64_t>, marked);
    TempArchive archive(Small(20));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    samplegen::IndexEdits edits;
    edits.stamps.push_back({record, stamp});
    QVERIFY(archive.rewriteIndex(samplegen::EditedRecords(archive.records(), edits)));
    // Both formats are run on the same archive, since the choice of records must not depend on the
    // format. The targets differ, so the second run does not meet the first one's files.
    for (const ExportFormat format : {ExportFormat::Matroska, ExportFormat::JpegFolder}) {
        Exporter exporter(archive);
        exporter.request.fromKey = At(14, 7, 12);
        exporter.request.toKey = At(14, 7, 25);
        const bool video = format == ExportFormat::Matroska;
        const QString target = archive.path(video ? QStringLiteral("out.mkv") : QStringLiteral("frames"));
        const ExportResult result = exporter.Run(target, format);
        QCOMPARE(FrameRecords(result.manifest), frames);
        QList<std::int64_t> skippedLines;
        // Collected in manifest order and compared as lists, so a wrong record is noticed even
        // when the number is right.
        QList<std::int64_t> markedLines;
        for (const Line &line : ManifestLines(result.manifest)) {
            if (line.kind == QLatin1String("skipped")) {
                skippedLines << line.fields.at(0).toLongLong();
                QCOMPARE(line.fields.at(8), QStringLiteral("time stamp not a time"));
            } else if (line.kind == QLatin1String("frame") && !line.fields.at(8).isEmpty()) {
                markedLines << line.fields.at(0).toLongLong();
                QVERIFY2(line.fields.at(8).startsWith(QStringLiteral("time stamp misplaced")),
                         qPrintable(line.fields.at(8)));
            }
        }
        QCOMPARE(skippedLines, skipped);
        QCOMPARE(markedLines, video ? marked : QList<std::int64_t>{}); // files have no times to move
        QCOMPARE(result.framesWritten, frames.size());
        QCOMPARE(result.recordsSkipped, skipped.size());
        // Counts what is really in the output, in addition to what the manifest claims.
        if (video)
            QCOMPARE(Only(ReadVideo(target).packets, true).size(), frames.size());
        else
            QCOMPARE(QDir(target).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), frames.size());
    }
}

void ExportEngineTest::lateCancelLeavesNothing_data()
{
    QTest::addColumn<ExportFormat>("format");
    QTest::newRow("mkv") << ExportFormat::Matroska;
    QTest::newRow("folder") << ExportFormat::JpegFolder;
}

void ExportEngineTest::lateCancelLeavesNothing()
{
    // A cancel that comes after every frame is written, while the end is
    // written, hashed and synced, as a late Ctrl-C does.
    QFETCH(ExportFormat, format);
    TempArchive archive(Small(5));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QStringList before = Listing(archive.dir());
    Exporter exporter(archive);
    bool allWritten = false;
    const ExportResult result =
        exporter.Run(archive.path(format == ExportFormat::JpegFolder ? QStringLiteral("frames")
                                                                     : QStringLiteral("out.mkv")),
                     format, [&](std::int64_t done, std::int64_t total) {
                         // The call that reports the last frame still returns true; the next one
                         // cancels. This requires the export to ask again after its last frame and
                         // before it commits.
                         if (allWritten)
                             return false; // the flag the signal set after the last look
                         allWritten = total > 0 && done == total;
                         return true;
                     });
    QVERIFY(allWritten);
    // Although all five frames were written, the result has to say cancelled, and the folder must
    // be as before.
    QVERIFY(result.cancelled);
    QCOMPARE(Listing(archive.dir()), before);
}

// Swapping old and new files in one step needs an exchanging rename. Without it a new pair can
// still be written, but an existing one must be left alone.
void ExportEngineTest::noReplacingWithoutExchange_data()
{
    QTest::addColumn<bool>("noFlags");         // no renameat2 flags at all, or only no exchange
    QTest::addColumn<QStringList>("existing"); // of the video's and the manifest's name
    QTest::addColumn<bool>("written");
    const QStringList none;
    const QStringList both{QStringLiteral("out.mkv"), QStringLiteral("out.mkv.sha256.txt")};
    QTest::newRow("no exchange, new pair") << false << none << true;
    QTest::newRow("no exchange, existing pair") << false << both << false;
    // One of the two names being taken is enough to refuse, even if it is not the video's.
    QTest::newRow("no exchange, existing manifest only")
        << false << QStringList{QStringLiteral("out.mkv.sha256.txt")} << false;
    QTest::newRow("no flags, new pair") << true << none << true;
    QTest::newRow("no flags, existing pair") << true << both << false;
}

void ExportEngineTest::noReplacingWithoutExchange()
{
    QFETCH(bool, noFlags);
    QFETCH(QStringList, existing);
    QFETCH(bool, written);
    TempArchive archive(Small(4));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    for (const QString &name : existing)
        QVERIFY(testsupport::WriteBytes(archive.path(name), "earlier\n"));
    const QStringList before = Listing(archive.dir());
    const QString target = archive.path(QStringLiteral("out.mkv"));
    Exporter exporter(archive);
    // Permission to replace is given, so a refusal comes from the missing exchange and not from
    // the files' existence.
    exporter.request.replaceExisting = true;
    // The counter is shared by all rows and has to start at 0 for the check below.
    exchangeFailures = 0;
    // The replacement stays in force for the whole process until it is taken back, so the earlier
    // function is kept for restoring.
    const RenameFunction real = SetRenameForTesting(noFlags ? RenameWithoutFlags : RenameWithoutExchange);
    QString error;
    try {
        const ExportResult result = exporter.Run(target, ExportFormat::Matroska);
        QCOMPARE(FrameRecords(result.manifest).size(), 4);
    } catch (const FileWriteError &e) {
        error = QString::fromUtf8(e.what());
    }
    // Restored ahead of the checks that follow, which can leave the function on failure and would
    // carry the substitute into the next test.
    SetRenameForTesting(real);
    if (written) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(Only(ReadVideo(target).packets, true).size(), 4);
        QStringList expected = Names(before)
                               << QStringLiteral("out.mkv") << QStringLiteral("out.mkv.sha256.txt");
        expected.sort();
        QCOMPARE(Names(Listing(archive.dir())), expected);
        return;
    }
    // The text names the first file in the way: out.mkv when both exist, the manifest when it is
    // alone.
    QCOMPARE(error, CannotReplaceHereText(archive.path(existing.first())));
    QVERIFY(error.contains(QStringLiteral("Ничего не заменено")));
    // The first failed exchange must end the attempt, so the count is exactly 1. The other
    // substitute does not count, hence the exception for noFlags.
    QVERIFY(noFlags || exchangeFailures == 1);
    QCOMPARE(Listing(archive.dir()), before); // the old files as they were, nothing new beside them
    for (const QString &name : existing)
        QCOMPARE(ReadAll(archive.path(name)), QByteArray("earlier\n"));
}

// Permission covers the files that were there when it was given. A file that turns up later under
// one of the names must stop the export.
void ExportEngineTest::fileAppearingIsRefused_data()
{
    QTest::addColumn<QStringList>("agreed");  // existed when the user was asked, and may be replaced
    QTest::addColumn<QStringList>("appears"); // written under the export's names while it runs
    QTest::newRow("nothing existed, both appear")
        << QStringList{} << QStringList{QStringLiteral("out.mkv"), QStringLiteral("out.mkv.sha256.txt")};
    QTest::newRow("nothing existed, the manifest appears")
        << QStringList{} << QStringList{QStringLiteral("out.mkv.sha256.txt")};
    QTest::newRow("the video existed, its manifest appears")
        << QStringList{QStringLiteral("out.mkv")} << QStringList{QStringLiteral("out.mkv.sha256.txt")};
}

void ExportEngineTest::fileAppearingIsRefused()
{
    QFETCH(QStringList, agreed);
    QFETCH(QStringList, appears);
    TempArchive archive(Small(4));
    QVERIFY2(archive.ok(), qPrintable(archive.error()));
    const QString target = archive.path(QStringLiteral("out.mkv"));
    QStringList agreedFiles;
    for (const QString &name : agreed) {
        QVERIFY(testsupport::WriteBytes(archive.path(name), "earlier\n"));
        agreedFiles << archive.path(name);
    }
    Exporter exporter(archive);
    // replaceOnly narrows the permission to the listed files. With none agreed, replacing is
    // switched off altogether.
    exporter.request.replaceExisting = !agreedFiles.isEmpty();
    exporter.request.replaceOnly = agreedFiles;
    try {
        exporter.Run(target, ExportFormat::Matroska, [&](std::int64_t done, std::int64_t) {
            // At the second frame the check at the start has passed and the commit is still to
            // come, so just the commit can notice the new files.
            if (done == 2) {
                for (const QString &name : appears)
                    testsupport::WriteBytes(archive.path(name), "appeared\n");
            }
            return true;
        });
        QFAIL("a file that appeared was replaced");
    } catch (const ExportTargetExists &e) {
        // One name is reported even when both files appeared.
        QCOMPARE(e.Existing().size(), 1);
        QVERIFY2(appears.contains(QFileInfo(e.Existing().first()).fileName()),
                 qPrintable(e.Existing().first()));
    }
    // In the last row the video may be replaced but its manifest may not. The video must then keep
    // its old content as well, or the pair would no longer match.
    for (const QString &name : agreed)
        QCOMPARE(ReadAll(archive.path(name)), QByteArray("earlier\n"));
    for (const QString &name : appears)
        QCOMPARE(ReadAll(archive.path(name)), QByteArray("appeared\n"));
    QStringList expected = agreed + appears;
    expected << QFileInfo(archive.datPath()).fileName() << QFileInfo(archive.indPath()).fileName();
    expected.sort();
    QCOMPARE(Names(Listing(archive.dir())), expected); // no temporary file left
}

DATVIEW_GUILESS_TEST_MAIN(ExportEngineTest)
#include "export_engine_test.moc"
