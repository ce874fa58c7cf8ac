#include "export/ExportEngine.h"

#include "archive/ArchiveError.h"
#include "archive/FrameBuffer.h"
#include "core/RecordText.h"
#include "core/SafeFileWrite.h"
#include "decode/JpegImage.h"
#include "export/ExportNames.h"
#include "export/ExportOutput.h"
#include "export/ExportSpan.h"
#include "export/FrameTiming.h"
#include "export/Manifest.h"
#include "export/Sha256.h"
#include "export/VideoWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr std::int64_t kCountingStep = 65536; // records between progress calls while counting
constexpr std::int64_t kLastFrameMs = 40;     // a single frame's duration: one frame at 25 per second

std::string Utf8(const QString &text)
{
    return text.toStdString();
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

ManifestEntry EntryOf(ManifestKind kind, std::int64_t number, const archive::IndexRecord &record)
{
    ManifestEntry entry;
    entry.kind = kind;
    entry.record = number;
    entry.datOffset = record.DatOffset();
    entry.frameSize = record.FrameSize();
    entry.time = TimeField(FrameTimeKey(record.FrameTime()));
    entry.input = record.InputNo();
    entry.system = record.SystemNo();
    return entry;
}

QString SubtitleText(const archive::IndexRecord &record, const RegionalFormats &formats)
{
    return RecordTextOr(record, formats,
                        QStringLiteral("—")); // the label shows no time for such a stamp either
}

// The stamp the timing of the written frames goes by: none for a stamp
// outside the times (a loose record of the stretch), so it is misplaced and
// never sets the pace of the frames inside.
std::optional<std::int64_t> TimingKey(const archive::IndexRecord &record, const StretchTimes &times)
{
    const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
    return key && times.Contains(*key) ? key : std::nullopt;
}

// The records of a stretch's runs that qualify, in index order, each with
// the timing stamp of the one after it (the misplaced-stamp rule looks one
// frame ahead).
class QualifyingRecords {
public:
    QualifyingRecords(const archive::Archive &archive, const std::vector<RecordSpan> &runs,
                      std::optional<int> input, const StretchTimes &times)
        : archive_(archive), runs_(runs), input_(input), times_(times)
    {
        haveNext_ = Read(next_, nextNumber_);
    }
    // Throws ArchiveError when the stretch cannot be read to its end.
    bool Next(archive::IndexRecord &record, std::int64_t &number, std::optional<std::int64_t> &nextKey)
    {
        if (!haveNext_)
            return false;
        record = next_;
        number = nextNumber_;
        haveNext_ = Read(next_, nextNumber_);
        nextKey = haveNext_ ? TimingKey(next_, times_) : std::nullopt;
        return true;
    }
    // Records looked at, qualifying or not.
    std::int64_t Looked() const { return looked_; }

private:
    bool Read(archive::IndexRecord &record, std::int64_t &number)
    {
        for (;;) {
            if (!scan_ || scan_->AtEnd()) {
                if (run_ >= runs_.size())
                    return false;
                scan_.emplace(archive_, runs_[run_++]);
            }
            while (scan_->Next(record, number)) {
                ++looked_;
                if (!input_ || record.InputNo() == *input_)
                    return true;
            }
        }
    }
    const archive::Archive &archive_;
    const std::vector<RecordSpan> &runs_;
    std::optional<int> input_;
    StretchTimes times_;
    std::size_t run_ = 0;
    std::optional<IndexScan> scan_;
    archive::IndexRecord next_;
    std::int64_t nextNumber_ = 0;
    bool haveNext_ = false;
    std::int64_t looked_ = 0;
};

// The stretch, chosen before anything is written: its runs, how many records
// it holds and, for AVI, its good stamps.
struct StretchFacts {
    std::vector<RecordSpan> runs;
    std::int64_t records = 0;
    GoodStamps good;
    bool cancelled = false;
};

StretchFacts ChooseStretch(const archive::Archive &archive, std::int64_t count, const StretchTimes &times,
                           std::optional<int> input, bool stamps, const ExportProgress &progress)
{
    StretchFacts facts;
    if (!times.from && !times.end && !input) {
        facts.runs.push_back(RecordSpan{0, count}); // every record: nothing to judge
        facts.records = count;
    } else {
        StretchScan scan(archive, count, times, input);
        while (!scan.Step(kCountingStep)) {
            if (progress && !progress(0, 0)) {
                facts.cancelled = true;
                return facts;
            }
        }
        facts.runs = scan.Runs();
        facts.records = scan.Counted();
    }
    if (!stamps || facts.records == 0)
        return facts;
    QualifyingRecords records(archive, facts.runs, input, times);
    StampRule rule;
    archive::IndexRecord record;
    std::int64_t number = 0;
    std::optional<std::int64_t> nextKey;
    std::int64_t reported = 0;
    while (records.Next(record, number, nextKey)) {
        if (records.Looked() - reported >= kCountingStep) {
            reported = records.Looked();
            if (progress && !progress(0, 0)) {
                facts.cancelled = true;
                return facts;
            }
        }
        const std::optional<std::int64_t> key = TimingKey(record, times);
        if (!rule.Misplaced(key, nextKey))
            facts.good.Add(*key);
    }
    return facts;
}

// The pairs of a recording that hold at least one record of the stretch, in
// order: a record the export skips (damaged, no time) is part of the stretch,
// so its pair counts. A run holds only records of the stretch among the
// qualifying ones, so with no input chosen any record of a run counts; with
// one, a pair a run crosses counts only when it holds a record of that input.
std::vector<std::size_t> PairsDrawnOn(const archive::Archive &archive,
                                      const std::vector<archive::PairFiles> &pairs,
                                      const std::vector<RecordSpan> &runs, std::optional<int> input)
{
    std::vector<bool> drawn(pairs.size(), false);
    for (const RecordSpan &run : runs) {
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            const RecordSpan overlap{std::max(run.first, pairs[p].firstRecord),
                                     std::min(run.end, pairs[p].firstRecord + pairs[p].records)};
            if (drawn[p] || overlap.size() == 0)
                continue;
            if (!input) {
                drawn[p] = true;
                continue;
            }
            IndexScan scan(archive, overlap);
            archive::IndexRecord record;
            std::int64_t number = 0;
            while (!drawn[p] && scan.Next(record, number))
                drawn[p] = record.InputNo() == *input;
        }
    }
    std::vector<std::size_t> list;
    for (std::size_t p = 0; p < drawn.size(); ++p) {
        if (drawn[p])
            list.push_back(p);
    }
    return list;
}

QString FileNameOf(const std::string &path)
{
    return QFileInfo(QFile::decodeName(path.c_str())).fileName();
}

// Which of the pair's names the request lets the export replace.
Replacing ReplacingOf(const ExportRequest &request, const QString &video, const QString &manifest)
{
    Replacing replacing;
    if (!request.replaceExisting)
        return replacing;
    if (request.replaceOnly.isEmpty())
        return Replacing{true, true};
    for (const QString &name : request.replaceOnly) {
        const QString agreed = QFileInfo(name).absoluteFilePath();
        replacing.video = replacing.video || agreed == video;
        replacing.manifest = replacing.manifest || agreed == manifest;
    }
    return replacing;
}

// Asked once more after the end is written, hashed and synced: a cancel that
// came meanwhile (a late Ctrl-C) still leaves nothing.
bool CancelledLate(const ExportProgress &progress, std::int64_t done, std::int64_t total)
{
    return progress && !progress(done, total);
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

// Reads a record's frame. A record that is bad in itself (a frame outside the
// data file, a negative size) gives its reason to skip it; a failed read or
// allocation is the export's own failure and throws ArchiveError.
std::string ReadFrameOrReason(const archive::Archive &archive, const std::vector<archive::PairFiles> &pairs,
                              std::int64_t number, const archive::IndexRecord &record,
                              archive::FrameBuffer &frame)
{
    // Judged by the sizes fixed with the stretch: a data file cut short since
    // fails the read below, never passes for damaged records.
    const std::size_t pair = archive.Place(number).pair;
    const std::int64_t dataSize = pair < pairs.size() ? pairs[pair].dataSize : 0;
    switch (archive::VerdictOf(record, dataSize)) {
    case archive::FrameVerdict::NegativeSize:
        return std::string("outside the data file (") + archive::kOutOfMemoryExpanding + ')';
    case archive::FrameVerdict::Outside:
        return std::string("outside the data file (") + archive::kStreamReadError + ')';
    case archive::FrameVerdict::InFile: break;
    }
    // An I/O error, or a data file that shrank meanwhile, throws: the export's own failure.
    archive.Frame(number, record, frame);
    return {};
}

// The frame accepted last, held back until the next one gives its duration.
struct PendingFrame {
    archive::FrameBuffer bytes;
    std::int64_t pts = 0;
    std::string subtitle;
    bool held = false;
};

} // namespace

ExportTargetExists::ExportTargetExists(QStringList existing)
    : ExportError(Utf8(CannotCreateFileText(existing.join(QStringLiteral(", "))))),
      existing_(std::move(existing))
{
}

QStringList ExistingOutputs(const QString &videoFile)
{
    QStringList existing;
    for (const QString &name : {videoFile, VideoManifestName(videoFile)}) {
        struct stat st {};
        if (::lstat(QFile::encodeName(name).constData(), &st) == 0)
            existing << name;
    }
    return existing;
}

ExportResult RunExport(const ExportRequest &request, const ExportProgress &progress)
{
    if (FromAfterTo(request.fromKey, request.toKey))
        throw ExportError(kFromAfterToText);
    const archive::Archive &archive = *request.archive;
    // The stretch is fixed here, the data file's size with it: records added
    // later are not part of it, and a record or frame of it that can no
    // longer be read fails the export.
    const std::int64_t recordCount = archive.Count();
    const std::vector<archive::PairFiles> pairs = archive.Files();
    const StretchTimes times = TimesOf(request.fromKey, request.toKey);
    const bool video = request.format != ExportFormat::JpegFolder;

    const std::vector<int> archiveFiles = archive.Descriptors();
    ExportResult result;
    Replacing replacing;
    if (video) {
        result.output = QFileInfo(request.target).absoluteFilePath();
        result.manifest = VideoManifestName(result.output);
        RefuseUnsafeTarget(result.output, archiveFiles);
        RefuseUnsafeTarget(result.manifest, archiveFiles);
        replacing = ReplacingOf(request, result.output, result.manifest);
        QStringList refused;
        for (const QString &name : ExistingOutputs(result.output)) {
            if (!(name == result.output ? replacing.video : replacing.manifest))
                refused << name;
        }
        if (!refused.isEmpty())
            throw ExportTargetExists(refused);
    }
    const StretchFacts facts = ChooseStretch(archive, recordCount, times, request.input,
                                             request.format == ExportFormat::Avi, progress);
    if (facts.cancelled) {
        result.cancelled = true;
        return result;
    }
    if (facts.records == 0)
        throw ExportError(kNoRecordsText);

    const FileSizeSignalIgnored sizeLimitReported;

    // Outputs, each under a temporary name until the end.
    std::optional<OutputFile> videoFile;
    std::optional<OutputFile> manifest;
    std::optional<OutputFile> sums;
    std::unique_ptr<TemporaryFolder> folder;
    ManifestHeader header;
    if (video) {
        videoFile.emplace(OutputFile::TemporaryBeside(result.output));
        manifest.emplace(OutputFile::TemporaryBeside(result.manifest));
        header.format =
            request.format == ExportFormat::Matroska ? ManifestFormat::Matroska : ManifestFormat::Avi;
    } else {
        result.output = FolderFor(request);
        if (QFileInfo::exists(result.output) || QFileInfo(result.output).isSymLink())
            throw FileWriteError(CannotCreateFileText(result.output).toStdString()); // a file, never replaced
        result.manifest = QDir(result.output).filePath(QString::fromLatin1(kFolderManifestName));
        folder = std::make_unique<TemporaryFolder>(result.output);
        manifest.emplace(folder->NewFile(QString::fromLatin1(kFolderManifestName)));
        sums.emplace(folder->NewFile(QString::fromLatin1(kChecksumFileName)));
        header.format = ManifestFormat::JpegFolder;
    }

    header.exportedAt = Utf8(LocalTimeWithOffset());
    header.from = request.fromKey ? TimeField(request.fromKey) : "first record";
    header.to = request.toKey ? TimeField(request.toKey) + " (the whole second)" : "last record";
    header.input = request.input ? std::to_string(*request.input) : "all";
    // A recording of several pairs: only the pairs the stretch draws on are
    // listed, and the lines number them in that list. A stretch within one
    // pair gets exactly the manifest of that pair exported on its own.
    const bool severalPairs = pairs.size() > 1;
    std::vector<std::int64_t> manifestPair(pairs.size(), 0); // the list's number of each pair; 0: unlisted
    if (severalPairs) {
        const std::vector<std::size_t> drawn = PairsDrawnOn(archive, pairs, facts.runs, request.input);
        if (drawn.empty()) // the pairs no longer hold the records counted
            throw archive::ArchiveError(archive::kStreamReadError);
        const archive::PairFiles &first = pairs.at(drawn.front());
        header.dataFile = Utf8(FileNameOf(first.dataFile));
        header.dataFileSize = first.dataSize;
        header.indexFile = Utf8(FileNameOf(first.indexFile));
        header.indexFileSize = first.indexSize;
        if (drawn.size() > 1) {
            for (const std::size_t p : drawn) {
                header.pairs.push_back({Utf8(FileNameOf(pairs[p].dataFile)), pairs[p].dataSize,
                                        Utf8(FileNameOf(pairs[p].indexFile)), pairs[p].indexSize});
                manifestPair[p] = static_cast<std::int64_t>(header.pairs.size());
            }
        }
    } else {
        header.dataFile = Utf8(QFileInfo(request.dataFileName).fileName());
        header.dataFileSize = pairs.empty() ? 0 : pairs.front().dataSize;
        header.indexFile = Utf8(QFileInfo(request.indexFileName).fileName());
        header.indexFileSize = pairs.empty() ? 0 : pairs.front().indexSize;
    }
    const auto entryOf = [&](ManifestKind kind, std::int64_t number, const archive::IndexRecord &record) {
        ManifestEntry entry = EntryOf(kind, number, record);
        if (severalPairs) {
            const archive::RecordPlace place = archive.Place(number);
            entry.pair = manifestPair.at(place.pair);
            entry.record = place.record;
        }
        return entry;
    };
    manifest->Write(ManifestHeaderText(header));

    Sha256 hasher;
    archive::FrameBuffer frame;
    PendingFrame pending;
    StampRule rule;
    FrameClock clock;
    std::unique_ptr<VideoWriter> writer;
    JpegHeader first;
    std::int64_t firstPts = 0;
    const double aviRate = AviFrameRate(facts.good);

    // Writes the held frame, now that the next one (or the end) gives its duration.
    const auto flushPending = [&](std::int64_t duration) {
        if (!pending.held)
            return;
        writer->WriteFrame(pending.bytes.data(), pending.bytes.size(), pending.pts,
                           duration < 1 ? 1 : duration, pending.subtitle);
        pending.held = false;
    };

    QualifyingRecords records(archive, facts.runs, request.input, times);
    archive::IndexRecord record;
    std::int64_t number = 0;
    std::optional<std::int64_t> nextKey;
    std::int64_t done = 0;
    while (records.Next(record, number, nextKey)) {
        if (progress && !progress(done, facts.records)) {
            result.cancelled = true;
            return result; // the outputs' destructors remove what was written
        }
        ++done;
        const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
        const bool misplaced = rule.Misplaced(TimingKey(record, times), nextKey);

        // A stamp that is no time at all cannot be placed among the others.
        std::string skipped = key ? ReadFrameOrReason(archive, pairs, number, record, frame)
                                  : std::string("time stamp not a time");
        JpegHeader jpeg;
        if (skipped.empty()) {
            try {
                jpeg = ReadJpegHeader(frame.data(), frame.size());
            } catch (const JpegError &e) {
                skipped = std::string("not a JPEG (") + e.what() + ')';
            }
        }
        if (skipped.empty() && video && result.framesWritten > 0 &&
            (jpeg.width != first.width || jpeg.height != first.height)) {
            skipped = "picture size " + std::to_string(jpeg.width) + 'x' + std::to_string(jpeg.height) +
                      " differs from the first frame's " + std::to_string(first.width) + 'x' +
                      std::to_string(first.height);
        }
        if (!skipped.empty()) {
            ++result.recordsSkipped;
            if (result.skipped.size() < kSkippedListed) {
                QString time;
                if (key)
                    time = FrameTimeText(record.FrameTime(), request.formats);
                result.skipped.push_back({number, time, record.InputNo(), skipped});
            }
            ManifestEntry entry = entryOf(ManifestKind::Skipped, number, record);
            entry.note = skipped;
            manifest->Write(ManifestLineText(entry));
            continue;
        }

        ManifestEntry entry = entryOf(ManifestKind::Frame, number, record);
        entry.sha256 = HexOf(hasher.Of(frame.data(), frame.size()));
        if (video) {
            if (!writer) {
                first = jpeg;
                writer = std::make_unique<VideoWriter>(
                    videoFile->Fd(),
                    request.format == ExportFormat::Matroska ? VideoContainer::Matroska : VideoContainer::Avi,
                    jpeg.width, jpeg.height, aviRate);
            }
            std::string note;
            const std::int64_t pts = clock.Next(key, misplaced, note);
            if (request.format == ExportFormat::Matroska)
                entry.note = note; // AVI has no times to move
            if (result.framesWritten == 0)
                firstPts = pts;
            flushPending(pts - pending.pts);
            pending.bytes.swap(frame);
            pending.pts = pts;
            pending.subtitle = Utf8(SubtitleText(record, request.formats));
            pending.held = true;
        } else {
            // With several pairs, named after the frame's own pair and its record there.
            const archive::RecordPlace place = archive.Place(number);
            const QString fileName =
                severalPairs ? FrameFileName(QFile::decodeName(pairs[place.pair].dataFile.c_str()),
                                             place.record, key, record.InputNo())
                             : FrameFileName(request.dataFileName, number, key, record.InputNo());
            OutputFile file = folder->NewFile(fileName);
            file.Write(frame.data(), frame.size());
            file.Close(); // synced with the whole folder before it is committed
            sums->Write(ChecksumLine(entry.sha256, fileName));
            entry.file = Utf8(fileName);
        }
        ++result.framesWritten;
        manifest->Write(ManifestLineText(entry));
    }
    if (progress && !progress(done, facts.records)) {
        result.cancelled = true;
        return result;
    }

    if (result.framesWritten == 0)
        throw ExportError(Utf8(QStringLiteral("В выбранном промежутке нет кадров, которые можно записать. "
                                              "Пропущено записей: %1.")
                                   .arg(result.recordsSkipped)));

    if (video) {
        // The last frame lasts as long as the stretch's frames do on average.
        const std::int64_t length = pending.pts - firstPts;
        flushPending(result.framesWritten > 1 ? length / (result.framesWritten - 1) : kLastFrameMs);
        writer->Finish();
        writer.reset();
        ManifestEntry entry;
        entry.kind = ManifestKind::Video;
        entry.sha256 = HexOf(HashOpenFile(videoFile->Fd(), hasher));
        entry.file = Utf8(QFileInfo(result.output).fileName());
        manifest->Write(ManifestLineText(entry));
        manifest->Flush();
        result.manifestSha256 = HexOf(HashOpenFile(manifest->Fd(), hasher));
        videoFile->Finish();
        manifest->Finish();
        if (CancelledLate(progress, done, facts.records)) {
            result.cancelled = true;
            return result;
        }
        try {
            CommitPair(*videoFile, result.output, *manifest, result.manifest, replacing);
        } catch (const OutputExists &e) {
            throw ExportTargetExists(QStringList{e.Name()}); // it appeared while the export ran
        }
    } else {
        manifest->Flush();
        result.manifestSha256 = HexOf(HashOpenFile(manifest->Fd(), hasher));
        manifest->Close();
        sums->Write(ChecksumLine(result.manifestSha256, QString::fromLatin1(kFolderManifestName)));
        sums->Close();
        folder->Sync();
        if (CancelledLate(progress, done, facts.records)) {
            result.cancelled = true;
            return result;
        }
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

QString ManifestHashText(const std::string &hex)
{
    return QStringLiteral("SHA-256 манифеста: ") + QString::fromStdString(hex);
}
