#include "export/ExportVerify.h"

#include "archive/ArchiveError.h"
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"
#include "core/TimeText.h"
#include "export/ExportEngine.h"
#include "export/ExportNames.h"
#include "export/ExportOutput.h"
#include "export/Manifest.h"
#include "export/Sha256.h"
#include "export/VideoReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::int64_t kProgressStep = 64;

// An open descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int OpenToRead(const QString &path, int extra = 0)
{
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void CannotRead(const QString &path)
{
    throw ExportError(("Cannot open file " + QFile::encodeName(path)).toStdString());
}

QString FrameName(std::int64_t number, const ManifestEntry &entry)
{
    return QStringLiteral("Кадр %1 (запись %2): ").arg(number).arg(entry.record);
}

std::string HashOfFd(int fd, Sha256 &hasher)
{
    try {
        return HexOf(HashOpenFile(fd, hasher));
    } catch (const std::exception &) {
        throw ExportError(archive::kStreamReadError);
    }
}

// What differs between a frame line and the archive's record and bytes; empty when nothing.
QString ArchiveDifference(const ManifestEntry &entry, const archive::Archive &archive, Sha256 &hasher,
                          archive::FrameBuffer &bytes)
{
    if (entry.record >= archive.Count())
        return QStringLiteral("в индексе архива нет этой записи.");
    archive::IndexRecord record;
    archive.Record(entry.record, record);
    const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
    const std::string time = key ? IsoTimeOfKey(*key).toStdString() : std::string("invalid");
    if (record.DatOffset() != entry.datOffset)
        return QStringLiteral("DatOffset в архиве %1, в манифесте %2.")
            .arg(record.DatOffset())
            .arg(entry.datOffset);
    if (record.FrameSize() != entry.frameSize)
        return QStringLiteral("FrameSize в архиве %1, в манифесте %2.")
            .arg(record.FrameSize())
            .arg(entry.frameSize);
    if (time != entry.time)
        return QStringLiteral("время в архиве %1, в манифесте %2.")
            .arg(QString::fromStdString(time), QString::fromStdString(entry.time));
    if (record.InputNo() != entry.input)
        return QStringLiteral("вход в архиве %1, в манифесте %2.").arg(record.InputNo()).arg(entry.input);
    if (record.SystemNo() != entry.system)
        return QStringLiteral("система в архиве %1, в манифесте %2.")
            .arg(record.SystemNo())
            .arg(entry.system);
    if (archive.Verdict(entry.record, record) != archive::FrameVerdict::InFile)
        return QStringLiteral("кадра нет в файле данных архива.");
    try {
        archive.Frame(entry.record, record, bytes);
    } catch (const archive::ArchiveError &) {
        throw ExportError(archive::kStreamReadError);
    }
    if (HexOf(hasher.Of(bytes.data(), bytes.size())) != entry.sha256)
        return QStringLiteral("байты кадра в архиве не совпадают с манифестом.");
    return {};
}

// The video's packets, compared with the frame lines in order.
class VideoCheck {
public:
    VideoCheck(int fd, bool subtitles) : reader_(fd), subtitles_(subtitles) {}

    // The frame's bytes against its hash; empty when they match.
    QString Frame(const ManifestEntry &entry, Sha256 &hasher)
    {
        VideoReader::Packet packet;
        while (reader_.Next(packet)) {
            if (!packet.video) {
                Subtitle(packet.ptsMs);
                continue;
            }
            videoTimes_.push_back(packet.ptsMs);
            MatchTimes();
            if (HexOf(hasher.Of(packet.data, packet.size)) != entry.sha256)
                return QStringLiteral("байты кадра в видео не совпадают с манифестом.");
            return {};
        }
        return QStringLiteral("в видео нет этого кадра.");
    }

    // After the last frame line: no frame more, and one subtitle per frame.
    QString End(std::int64_t frames)
    {
        VideoReader::Packet packet;
        while (reader_.Next(packet)) {
            if (packet.video)
                return QStringLiteral("В видео лишний кадр после кадра %1.").arg(frames);
            Subtitle(packet.ptsMs);
        }
        if (!subtitles_)
            return subtitleCount_ == 0 ? QString() : QStringLiteral("В видео AVI есть субтитры.");
        if (!stray_.isEmpty())
            return stray_;
        if (subtitleCount_ != frames || !videoTimes_.empty())
            return QStringLiteral("Субтитров %1, кадров %2: нужен один на кадр.")
                .arg(subtitleCount_)
                .arg(frames);
        return {};
    }

private:
    void Subtitle(std::int64_t ptsMs)
    {
        ++subtitleCount_;
        subtitleTimes_.push_back(ptsMs);
        MatchTimes();
    }
    // Each subtitle shows at its frame's time, in the same order.
    void MatchTimes()
    {
        while (!videoTimes_.empty() && !subtitleTimes_.empty()) {
            if (videoTimes_.front() != subtitleTimes_.front() && stray_.isEmpty())
                stray_ = QStringLiteral("Субтитр в %1 мс не совпадает со временем кадра %2 мс.")
                             .arg(subtitleTimes_.front())
                             .arg(videoTimes_.front());
            videoTimes_.pop_front();
            subtitleTimes_.pop_front();
        }
    }

    VideoReader reader_;
    bool subtitles_;
    std::int64_t subtitleCount_ = 0;
    std::deque<std::int64_t> videoTimes_;
    std::deque<std::int64_t> subtitleTimes_;
    QString stray_;
};

} // namespace

QString ManifestOfTarget(const QString &target)
{
    const QFileInfo info(target);
    if (info.isDir())
        return QDir(info.absoluteFilePath()).filePath(QString::fromLatin1(kFolderManifestName));
    if (target.endsWith(QStringLiteral(".sha256.txt")))
        return info.absoluteFilePath();
    return VideoManifestName(info.absoluteFilePath());
}

namespace {

VerifyResult Verify(const VerifyRequest &request, const VerifyProgress &progress)
{
    VerifyResult result;
    result.manifest = ManifestOfTarget(request.target);
    const QFileInfo manifestInfo(result.manifest);
    const Fd manifestFd(OpenToRead(result.manifest));
    if (manifestFd.get() < 0)
        CannotRead(result.manifest);

    std::optional<ManifestReader> reader;
    try {
        reader.emplace(manifestFd.get());
    } catch (const ManifestError &e) {
        throw ExportError(QFile::encodeName(result.manifest).toStdString() + ": " + e.what());
    } catch (const std::exception &e) {
        throw ExportError(archive::kStreamReadError);
    }
    const bool folder = reader->Header().format == ManifestFormat::JpegFolder;
    const QDir folderDir = manifestInfo.absoluteDir();
    if (folder && manifestInfo.fileName() != QLatin1String(kFolderManifestName))
        throw ExportError(QFile::encodeName(result.manifest).toStdString() +
                          ": a folder's manifest, not in its folder under its own name");

    // The video named by the manifest's own name, beside it.
    std::optional<Fd> videoFd;
    std::optional<VideoCheck> video;
    QString videoName;
    if (!folder) {
        videoName = result.manifest.chopped(static_cast<qsizetype>(std::strlen(".sha256.txt")));
        videoFd.emplace(OpenToRead(videoName));
        if (videoFd->get() < 0)
            CannotRead(videoName);
        try {
            video.emplace(videoFd->get(), reader->Header().format == ManifestFormat::Matroska);
        } catch (const std::exception &) {
            throw ExportError(QFile::encodeName(videoName).toStdString() + ": not a video that can be read");
        }
    }
    result.archiveChecked = request.archive != nullptr;

    Sha256 hasher;
    archive::FrameBuffer bytes;
    std::unordered_set<std::string> files;
    ManifestEntry entry;
    const auto next = [&] {
        try {
            return reader->Next(entry);
        } catch (const ManifestError &e) {
            throw ExportError(QFile::encodeName(result.manifest).toStdString() + ": " + e.what());
        } catch (const std::exception &) {
            throw ExportError(archive::kStreamReadError);
        }
    };
    const auto fail = [&](const QString &mismatch) {
        result.mismatch = mismatch;
        try { // the manifest's own hash still helps the case record
            while (reader->Next(entry)) {
            }
            result.manifestSha256 = reader->Sha256Hex();
        } catch (const std::exception &) {
        }
        return result;
    };

    while (next()) {
        if (entry.kind == ManifestKind::Skipped)
            continue;
        if (entry.kind == ManifestKind::Video) {
            if (entry.file != QFileInfo(videoName).fileName().toStdString())
                return fail(QStringLiteral("Манифест называет другое видео: %1.")
                                .arg(QString::fromStdString(entry.file)));
            const QString end = video->End(result.frames);
            if (!end.isEmpty())
                return fail(end);
            if (HashOfFd(videoFd->get(), hasher) != entry.sha256)
                return fail(QStringLiteral("SHA-256 видео не совпадает с манифестом."));
            continue;
        }
        const std::int64_t number = ++result.frames;
        if (progress && number % kProgressStep == 0 && !progress(number)) {
            result.cancelled = true;
            return result;
        }
        QString difference;
        if (folder) {
            if (!files.insert(entry.file).second)
                return fail(FrameName(number, entry) +
                            QStringLiteral("файл %1 назван дважды.").arg(QString::fromStdString(entry.file)));
            const QString path = folderDir.filePath(QString::fromStdString(entry.file));
            const Fd file(OpenToRead(path, O_NOFOLLOW));
            if (file.get() < 0)
                difference = QStringLiteral("нет файла %1.").arg(QString::fromStdString(entry.file));
            else if (HashOfFd(file.get(), hasher) != entry.sha256)
                difference = QStringLiteral("файл %1 не совпадает с манифестом.")
                                 .arg(QString::fromStdString(entry.file));
        } else {
            difference = video->Frame(entry, hasher);
        }
        if (difference.isEmpty() && result.archiveChecked)
            difference = ArchiveDifference(entry, *request.archive, hasher, bytes);
        if (!difference.isEmpty())
            return fail(FrameName(number, entry) + difference);
    }
    result.manifestSha256 = reader->Sha256Hex();
    if (folder) {
        // Nothing in the folder that the manifest does not name.
        for (const QString &name : QDir(folderDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                             QDir::NoDotAndDotDot)) {
            if (name == QLatin1String(kFolderManifestName) || name == QLatin1String(kChecksumFileName))
                continue;
            if (files.count(name.toStdString()) == 0)
                return fail(QStringLiteral("В папке лишний файл: %1.").arg(name));
        }
    }
    if (result.frames == 0)
        return fail(QStringLiteral("В манифесте нет ни одного кадра."));
    result.passed = true;
    return result;
}

} // namespace

VerifyResult VerifyExport(const VerifyRequest &request, const VerifyProgress &progress)
{
    try {
        return Verify(request, progress);
    } catch (const ExportError &) {
        throw;
    } catch (const std::exception &) {
        // A video that stops being readable part way, or no memory for a packet.
        throw ExportError(archive::kStreamReadError);
    }
}

QString VerifyResultText(const VerifyResult &result)
{
    QString text =
        result.passed ? QStringLiteral("Проверка пройдена: кадров %1.").arg(result.frames) : result.mismatch;
    if (result.passed && result.archiveChecked)
        text += QStringLiteral("\nКадры совпадают с архивом.");
    if (!result.manifestSha256.empty())
        text += u'\n' + ManifestHashText(result.manifestSha256);
    return text;
}

bool ManifestNamesDataFile(const QString &manifest, const QString &dataFileName, std::int64_t dataFileSize)
{
    const Fd fd(OpenToRead(manifest));
    if (fd.get() < 0)
        return false;
    try {
        const ManifestReader reader(fd.get());
        return reader.Header().dataFile == QFileInfo(dataFileName).fileName().toStdString() &&
               reader.Header().dataFileSize == dataFileSize;
    } catch (const std::exception &) {
        return false;
    }
}
