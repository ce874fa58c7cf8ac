#include "export/ExportEngine.h"

#include "archive/ArchiveError.h"
#include "archive/FrameBuffer.h"
#include "core/SafeFileWrite.h"
#include "decode/JpegImage.h"
#include "export/ExportNames.h"
#include "export/ExportOutput.h"
#include "export/ExportSpan.h"
#include "export/Sha256.h"
#include "export/VideoWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::int64_t kCountingStep = 65536; // records between progress calls while counting
constexpr std::int64_t kLastFrameMs = 40;     // a single frame's duration: one frame at 25 per second

std::string Utf8(const QString &text)
{
    return text.toStdString();
}

// Tabs and line breaks in a field would break the manifest's columns.
std::string Field(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return Utf8(escaped);
}

// A line of SHA256SUMS; names with a backslash or line break take
// sha256sum's escaped form.
std::string ChecksumLine(const std::string &hex, const QString &fileName)
{
    const bool escape = fileName.contains(u'\\') || fileName.contains(u'\n') || fileName.contains(u'\r');
    QString name = fileName;
    if (escape) {
        name.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        name.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
        name.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    }
    return (escape ? "\\" : "") + hex + "  " + Utf8(name) + '\n';
}

// The export's own time, on the machine's clock, with its offset from UTC.
QString LocalTimeWithOffset()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

std::string TimeField(const std::optional<std::int64_t> &key)
{
    return key ? Utf8(IsoTimeOfKey(*key)) : std::string("invalid");
}

std::string RecordFields(std::int64_t number, const archive::IndexRecord &record)
{
    return std::to_string(number) + '\t' + std::to_string(record.DatOffset()) + '\t' +
           std::to_string(record.FrameSize()) + '\t' + TimeField(FrameTimeKey(record.FrameTime())) + '\t' +
           std::to_string(record.InputNo()) + '\t' + std::to_string(record.SystemNo());
}

QString SubtitleText(const archive::IndexRecord &record, const RegionalFormats &formats)
{
    QString time;
    try {
        time = FrameTimeText(record.FrameTime(), formats);
    } catch (const InvalidFloatingPoint &) {
        time = QStringLiteral("—"); // the label shows no time for such a stamp either
    }
    return QStringLiteral("Время ") + time + QStringLiteral(" Система ") +
           QString::number(record.SystemNo()) + QStringLiteral(" : Вход ") +
           QString::number(record.InputNo());
}

// What the stretch holds before anything is written: how many records
// qualify, and the stamps of the first and last (for AVI's rate).
struct SpanFacts {
    std::int64_t qualifying = 0;
    std::optional<std::int64_t> firstKey;
    std::optional<std::int64_t> lastKey;
    bool cancelled = false;
};

SpanFacts LookAtSpan(const archive::ArchiveFile &index, RecordSpan span, std::optional<int> input,
                     const ExportProgress &progress)
{
    SpanFacts facts;
    if (!input) {
        facts.qualifying = span.size();
        if (facts.qualifying > 0) {
            archive::IndexRecord record;
            archive::ReadIndexRecord(index, span.first, record);
            facts.firstKey = FrameTimeKey(record.FrameTime());
            archive::ReadIndexRecord(index, span.end - 1, record);
            facts.lastKey = FrameTimeKey(record.FrameTime());
        }
        return facts;
    }
    IndexScan scan(index, span);
    archive::IndexRecord record;
    std::int64_t number = 0;
    std::int64_t looked = 0;
    while (scan.Next(record, number)) {
        if (++looked % kCountingStep == 0 && progress && !progress(0, 0)) {
            facts.cancelled = true;
            return facts;
        }
        if (record.InputNo() != *input)
            continue;
        const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
        if (facts.qualifying++ == 0)
            facts.firstKey = key;
        facts.lastKey = key;
    }
    return facts;
}

// The folder JPEG files go into: a target that does not exist yet is it; an
// existing folder gets a new sub-folder named after the stretch.
QString FolderFor(const ExportRequest &request)
{
    QString target = request.target;
    while (target.size() > 1 && target.endsWith(u'/'))
        target.chop(1);
    const QFileInfo info(target);
    if (!info.isDir())
        return info.absoluteFilePath();
    const QString name = StretchName(request.dataFileName, request.input, request.fromKey, request.toKey);
    const QDir parent(info.absoluteFilePath());
    QString candidate = parent.filePath(name);
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = parent.filePath(name + QStringLiteral("_%1").arg(n));
    return candidate;
}

// Presentation times for Matroska: the stamps relative to the first frame's,
// in milliseconds. A stamp that has no time or goes backward takes the
// previous frame's time plus 1 ms.
class FrameClock {
public:
    // The frame's time and, when it was replaced, why.
    std::int64_t Next(const std::optional<std::int64_t> &key, std::string &note)
    {
        std::int64_t pts = previous_ + 1;
        std::int64_t relative = 0;
        if (!key) {
            note = "time stamp is not a valid time: placed 1 ms after the previous frame";
        } else if (!base_) {
            base_ = *key - pts; // cannot overflow: pts is 0 or grew by 1 per frame
        } else if (__builtin_sub_overflow(*key, *base_, &relative) || relative < previous_) {
            note = "time stamp goes backward: placed 1 ms after the previous frame";
        } else {
            pts = relative;
        }
        previous_ = pts;
        return pts;
    }

private:
    std::optional<std::int64_t> base_;
    std::int64_t previous_ = -1;
};

// The frame accepted last, held back until the next one gives its duration.
struct PendingFrame {
    archive::FrameBuffer bytes;
    std::int64_t pts = 0;
    std::string subtitle;
    bool held = false;
};

} // namespace

ExportResult RunExport(const ExportRequest &request, const ExportProgress &progress)
{
    if (FromAfterTo(request.fromKey, request.toKey))
        throw ExportError(kFromAfterToText);
    const archive::ArchiveFile &index = *request.indexFile;
    const archive::ArchiveFile &data = *request.dataFile;
    const RecordSpan span =
        FindRecordSpan(index, archive::RecordCount(index), request.fromKey, request.toKey);

    ExportResult result;
    const SpanFacts facts = LookAtSpan(index, span, request.input, progress);
    if (facts.cancelled) {
        result.cancelled = true;
        return result;
    }
    if (facts.qualifying == 0)
        throw ExportError(kNoRecordsText);

    const FileSizeSignalIgnored sizeLimitReported;
    const int archiveFiles[] = {data.fd(), index.fd()};
    const bool video = request.format != ExportFormat::JpegFolder;

    // Outputs, each under a temporary name until the end.
    std::optional<OutputFile> videoFile;
    std::optional<OutputFile> manifest;
    std::optional<OutputFile> sums;
    std::unique_ptr<TemporaryFolder> folder;
    if (video) {
        result.output = QFileInfo(request.target).absoluteFilePath();
        result.manifest = VideoManifestName(result.output);
        RefuseUnsafeTarget(result.output, archiveFiles);
        RefuseUnsafeTarget(result.manifest, archiveFiles);
        videoFile.emplace(OutputFile::TemporaryBeside(result.output));
        manifest.emplace(OutputFile::TemporaryBeside(result.manifest));
    } else {
        result.output = FolderFor(request);
        if (QFileInfo::exists(result.output) || QFileInfo(result.output).isSymLink())
            throw FileWriteError(CannotCreateFileText(result.output).toStdString()); // a file, never replaced
        result.manifest = QDir(result.output).filePath(QString::fromLatin1(kFolderManifestName));
        folder = std::make_unique<TemporaryFolder>(result.output);
        manifest.emplace(folder->NewFile(QString::fromLatin1(kFolderManifestName)));
        sums.emplace(folder->NewFile(QString::fromLatin1(kChecksumFileName)));
    }

    const char *formatName = request.format == ExportFormat::Matroska ? "Matroska video, Motion-JPEG"
                             : request.format == ExportFormat::Avi    ? "AVI video, Motion-JPEG"
                                                                      : "JPEG files";
    manifest->Write("# datview export manifest: SHA-256 of every frame exported, byte for byte as stored\n");
    manifest->Write("# data file\t" + Field(QFileInfo(request.dataFileName).fileName()) + '\t' +
                    std::to_string(data.size()) + " bytes\n");
    manifest->Write("# index file\t" + Field(QFileInfo(request.indexFileName).fileName()) + '\t' +
                    std::to_string(index.size()) + " bytes\n");
    manifest->Write("# exported at\t" + Utf8(LocalTimeWithOffset()) + '\n');
    manifest->Write("# from\t" + (request.fromKey ? TimeField(request.fromKey) : "first record") + '\n');
    manifest->Write(
        "# to\t" + (request.toKey ? TimeField(request.toKey) + " (the whole second)" : "last record") + '\n');
    manifest->Write("# input\t" + (request.input ? std::to_string(*request.input) : "all") + '\n');
    manifest->Write(std::string("# format\t") + formatName + '\n');
    manifest->Write("kind\trecord\tDatOffset\tFrameSize\ttime\tinput\tsystem\tsha256\tfile\tnote\n");

    Sha256 hasher;
    archive::FrameBuffer frame;
    PendingFrame pending;
    FrameClock clock;
    std::unique_ptr<VideoWriter> writer;
    JpegHeader first;
    std::int64_t firstPts = 0;
    const double aviRate =
        MeanFrameRate(facts.qualifying, facts.firstKey.value_or(0), facts.lastKey.value_or(0));

    // Writes the held frame, now that the next one (or the end) gives its duration.
    const auto flushPending = [&](std::int64_t duration) {
        if (!pending.held)
            return;
        writer->WriteFrame(pending.bytes.data(), pending.bytes.size(), pending.pts,
                           duration < 1 ? 1 : duration, pending.subtitle);
        pending.held = false;
    };

    IndexScan scan(index, span);
    archive::IndexRecord record;
    std::int64_t number = 0;
    std::int64_t done = 0;
    while (scan.Next(record, number)) {
        if (request.input && record.InputNo() != *request.input)
            continue;
        if (progress && !progress(done, facts.qualifying)) {
            result.cancelled = true;
            return result; // the outputs' destructors remove what was written
        }
        ++done;

        std::string skipped;
        JpegHeader header;
        try {
            archive::ReadFrame(data, record, frame);
            header = ReadJpegHeader(frame.data(), frame.size());
        } catch (const archive::ArchiveError &e) {
            skipped = std::string("outside the data file (") + e.what() + ')';
        } catch (const JpegError &e) {
            skipped = std::string("not a JPEG (") + e.what() + ')';
        }
        if (skipped.empty() && video && result.framesWritten > 0 &&
            (header.width != first.width || header.height != first.height)) {
            skipped = "picture size " + std::to_string(header.width) + 'x' + std::to_string(header.height) +
                      " differs from the first frame's " + std::to_string(first.width) + 'x' +
                      std::to_string(first.height);
        }
        if (!skipped.empty()) {
            ++result.recordsSkipped;
            manifest->Write("skipped\t" + RecordFields(number, record) + "\t\t\t" + skipped + '\n');
            continue;
        }

        const std::string hex = HexOf(hasher.Of(frame.data(), frame.size()));
        const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
        std::string note;
        QString fileName;
        if (video) {
            if (!writer) {
                first = header;
                writer = std::make_unique<VideoWriter>(
                    videoFile->Fd(),
                    request.format == ExportFormat::Matroska ? VideoContainer::Matroska : VideoContainer::Avi,
                    header.width, header.height, aviRate);
            }
            const std::int64_t pts = clock.Next(key, note);
            if (result.framesWritten == 0)
                firstPts = pts;
            flushPending(pts - pending.pts);
            pending.bytes.swap(frame);
            pending.pts = pts;
            pending.subtitle = Utf8(SubtitleText(record, request.formats));
            pending.held = true;
        } else {
            fileName = FrameFileName(request.dataFileName, number, key, record.InputNo());
            OutputFile file = folder->NewFile(fileName);
            file.Write(frame.data(), frame.size());
            file.Close();
            sums->Write(ChecksumLine(hex, fileName));
        }
        ++result.framesWritten;
        manifest->Write("frame\t" + RecordFields(number, record) + '\t' + hex + '\t' + Field(fileName) +
                        '\t' + note + '\n');
    }
    if (progress && !progress(done, facts.qualifying)) {
        result.cancelled = true;
        return result;
    }

    if (result.framesWritten == 0)
        throw ExportError(Utf8(QStringLiteral("В выбранном промежутке нет кадров, которые можно записать. "
                                              "Пропущено записей: %1.")
                                   .arg(result.recordsSkipped)));

    if (video) {
        // The last frame lasts as long as the stretch's frames do on average.
        const std::int64_t span = pending.pts - firstPts;
        flushPending(result.framesWritten > 1 ? span / (result.framesWritten - 1) : kLastFrameMs);
        writer->Finish();
        writer.reset();
        const std::string videoHex = HexOf(HashOpenFile(videoFile->Fd(), hasher));
        manifest->Write("video\t\t\t\t\t\t\t" + videoHex + '\t' + Field(QFileInfo(result.output).fileName()) +
                        "\t\n");
        manifest->Close();
        videoFile->CommitAs(result.output);
        try {
            manifest->CommitAs(result.manifest);
        } catch (...) {
            ::unlink(QFile::encodeName(result.output).constData()); // never a video without its manifest
            throw;
        }
    } else {
        manifest->Close();
        const int manifestFd = ::open(QFile::encodeName(manifest->Path()).constData(), O_RDONLY | O_CLOEXEC);
        if (manifestFd < 0)
            throw FileWriteError(kStreamWriteError);
        std::string manifestHex;
        try {
            manifestHex = HexOf(HashOpenFile(manifestFd, hasher));
        } catch (...) {
            ::close(manifestFd);
            throw;
        }
        ::close(manifestFd);
        sums->Write(ChecksumLine(manifestHex, QString::fromLatin1(kFolderManifestName)));
        sums->Close();
        folder->Commit();
    }
    return result;
}

QString ExportDoneText(const ExportResult &result)
{
    return QStringLiteral("Экспорт завершён. Записано кадров: %1. Пропущено записей: %2.")
        .arg(result.framesWritten)
        .arg(result.recordsSkipped);
}
