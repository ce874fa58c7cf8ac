#include "export/ExportVerify.h"

#include "archive/ArchiveError.h"
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"
#include "core/TimeText.h"
#include "export/ExportEngine.h"
#include "export/ExportNames.h"
#include "export/ExportOutput.h"
#include "export/FrameTiming.h"
#include "export/Manifest.h"
#include "export/Sha256.h"
#include "export/VideoReader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::int64_t kProgressStep = 64;
constexpr std::size_t kMaxChecksumLine = 64 * 1024;

// An open descriptor that closes itself.
class Fd {
public:
    // Takes over the descriptor. A failed open (-1) may be passed in: the caller tests get(), and
    // the destructor then closes nothing.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number twice, perhaps after it had been given to another file.
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens a file of the export to read, without blocking on a FIFO; -1 when it
// cannot be opened.
int OpenToRead(const QString &path, int extra = 0)
{
    int fd = -1;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the name turns out to be a
        // FIFO. The caller may add flags through extra, and gets -1 on failure.
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Only a regular file is read: a FIFO, socket or device could block a read or
// answer differently each time.
bool RegularFile(int fd, std::int64_t *size = nullptr)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (size != nullptr)
        *size = st.st_size;
    return true;
}

[[noreturn]] void CannotRead(const QString &path)
{
    throw ExportError(("Cannot open file " + QFile::encodeName(path)).toStdString());
}

// The manifest or the video: open, and a regular file.
int OpenExportFile(const QString &path)
{
    const int fd = OpenToRead(path);
    if (fd < 0)
        CannotRead(path);
    if (!RegularFile(fd)) {
        ::close(fd);
        throw ExportError(QFile::encodeName(path).toStdString() + ": not a regular file");
    }
    return fd;
}

QString FrameName(std::int64_t number, const ManifestEntry &entry)
{
    return QStringLiteral("Кадр %1 (запись %2): ").arg(number).arg(entry.record);
}

QString Text(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// Reads by position from the start of the file, so it neither depends on nor moves the offset of a
// descriptor that a reader is also using. HashOpenFile reports a failed read as a write error, so
// the exception is replaced here.
std::string HashOfFd(int fd, Sha256 &hasher)
{
    try {
        return HexOf(HashOpenFile(fd, hasher));
    } catch (const std::exception &) {
        throw ExportError(archive::kStreamReadError);
    }
}

std::optional<std::int64_t> KeyOfLine(const ManifestEntry &entry)
{
    return entry.time == "invalid" ? std::nullopt : KeyOfIsoTime(entry.time);
}

std::string FileNameOf(const std::string &path)
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName().toStdString();
}

// A file the manifest names against the archive's; empty when the same by name and size.
QString FileDifference(const QString &what, const std::string &name, std::int64_t size,
                       const std::string &path, std::int64_t actualSize)
{
    if (name == FileNameOf(path) && size == actualSize)
        return QString();
    return QStringLiteral("Манифест называет %1 %2 (%3 байт), а дан %4 (%5 байт).")
        .arg(what, Text(name))
        .arg(size)
        .arg(Text(FileNameOf(path)))
        .arg(actualSize);
}

// A pair the manifest names against a pair of the archive; empty when both files are the same.
QString PairDifference(const ManifestPair &named, const archive::PairFiles &pair)
{
    const QString data = FileDifference(QStringLiteral("файл данных"), named.dataFile, named.dataFileSize,
                                        pair.dataFile, pair.dataSize);
    return data.isEmpty() ? FileDifference(QStringLiteral("файл индекса"), named.indexFile,
                                           named.indexFileSize, pair.indexFile, pair.indexSize)
                          : data;
}

// Which of the archive's pairs each pair the manifest names is (one for a
// manifest of one pair: its file lines), found by both files' names, never by
// place, so a folder that holds more pairs than the stretch drew on, in any
// order, still checks. Of pairs with the same names the first unused one of
// the same sizes is taken. Empty with the difference when a pair is missing
// or its files are not the size the manifest records.
std::optional<std::vector<std::size_t>> ArchivePairsOf(const ManifestHeader &header,
                                                       const std::vector<archive::PairFiles> &pairs,
                                                       QString &difference)
{
    const bool listed = !header.pairs.empty();
    const std::vector<ManifestPair> named =
        listed ? header.pairs
               : std::vector<ManifestPair>{
                     {header.dataFile, header.dataFileSize, header.indexFile, header.indexFileSize}};
    if (!listed && pairs.size() <= 1) {
        // One pair against one pair: the files given are the files named.
        difference = PairDifference(named.front(), pairs.empty() ? archive::PairFiles{} : pairs.front());
        if (!difference.isEmpty())
            return std::nullopt;
        return std::vector<std::size_t>{0};
    }
    std::vector<bool> used(pairs.size(), false);
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < named.size(); ++k) {
        std::optional<std::size_t> sameNames;
        std::optional<std::size_t> same;
        for (std::size_t p = 0; p < pairs.size() && !same; ++p) {
            if (used[p] || FileNameOf(pairs[p].dataFile) != named[k].dataFile ||
                FileNameOf(pairs[p].indexFile) != named[k].indexFile)
                continue;
            if (!sameNames)
                sameNames = p;
            if (PairDifference(named[k], pairs[p]).isEmpty())
                same = p;
        }
        const QString which =
            listed ? QStringLiteral("пары %1 манифеста").arg(k + 1) : QStringLiteral("пары файлов манифеста");
        if (!sameNames) {
            difference = QStringLiteral("В архиве нет %1: %2 и %3.")
                             .arg(which, Text(named[k].dataFile), Text(named[k].indexFile));
            return std::nullopt;
        }
        if (!same) {
            difference = QStringLiteral("Для %1: ").arg(which) + PairDifference(named[k], pairs[*sameNames]);
            return std::nullopt;
        }
        used[*same] = true;
        found.push_back(*same);
    }
    return found;
}

// What differs between a line's record fields and the archive's record; empty when nothing.
QString RecordDifference(const ManifestEntry &entry, const archive::Archive &archive,
                         archive::IndexRecord &record)
{
    if (entry.record >= archive.Count())
        return QStringLiteral("в индексе архива нет этой записи.");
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
        return QStringLiteral("время в архиве %1, в манифесте %2.").arg(Text(time), Text(entry.time));
    if (record.InputNo() != entry.input)
        return QStringLiteral("вход в архиве %1, в манифесте %2.").arg(record.InputNo()).arg(entry.input);
    if (record.SystemNo() != entry.system)
        return QStringLiteral("система в архиве %1, в манифесте %2.")
            .arg(record.SystemNo())
            .arg(entry.system);
    return {};
}

// The entry with its record numbered as the archive numbers it, in the
// archive's pair that its own pair was found to be. Empty with the difference
// when that pair holds no such record.
std::optional<ManifestEntry> InArchive(const ManifestEntry &entry, const ManifestHeader &header,
                                       const std::vector<archive::PairFiles> &pairs,
                                       const std::vector<std::size_t> &found, QString &difference)
{
    if (header.pairs.empty() && pairs.size() <= 1)
        return entry; // one pair as it always was: the record's number is the archive's
    const std::size_t p = found.at(entry.pair > 0 ? static_cast<std::size_t>(entry.pair - 1) : 0);
    if (entry.record >= pairs[p].records) {
        difference = QStringLiteral("в индексе архива нет этой записи.");
        return std::nullopt;
    }
    ManifestEntry numbered = entry;
    numbered.record = pairs[p].firstRecord + entry.record;
    return numbered;
}

// What differs between a frame line and the archive's record and bytes; empty when nothing.
QString ArchiveDifference(const ManifestEntry &entry, const archive::Archive &archive, Sha256 &hasher,
                          archive::FrameBuffer &bytes)
{
    archive::IndexRecord record;
    const QString difference = RecordDifference(entry, archive, record);
    if (!difference.isEmpty())
        return difference;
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

// The digits of a text as numbers, in order; any script's decimal digits.
std::vector<std::int64_t> DigitRuns(const QString &text, std::vector<int> &lengths)
{
    std::vector<std::int64_t> runs;
    bool inRun = false;
    for (const QChar c : text) {
        if (!c.isDigit()) {
            inRun = false;
            continue;
        }
        if (!inRun) {
            runs.push_back(0);
            lengths.push_back(0);
            inRun = true;
        }
        if (runs.back() < std::int64_t{1} << 40)
            runs.back() = runs.back() * 10 + c.digitValue();
        ++lengths.back();
    }
    return runs;
}

// Whether a subtitle's time, written in the exporting user's regional formats,
// shows the line's time: whatever the pattern, the date's numbers are its day,
// month and year (or the year's last two digits) in some order, and the
// clock's are hour, minute and second. Milliseconds are never shown.
bool SubtitleShowsTime(const QString &shown, const std::string &time)
{
    if (time == "invalid")
        return shown == QStringLiteral("—");
    const std::optional<std::int64_t> key = KeyOfIsoTime(time);
    if (!key)
        return false;
    const QDateTime fields = DateTimeOfKey(*key);
    std::vector<int> lengths;
    std::vector<std::int64_t> runs = DigitRuns(shown, lengths);
    const QTime clock = fields.time();
    if (clock.msecsSinceStartOfDay() >= 1000) {
        if (runs.size() < 3)
            return false;
        const std::size_t n = runs.size();
        const int hour12 = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
        if ((runs[n - 3] != clock.hour() && runs[n - 3] != hour12) || runs[n - 2] != clock.minute() ||
            runs[n - 1] != clock.second())
            return false;
        runs.resize(n - 3);
        lengths.resize(n - 3);
    }
    if (runs.empty() || runs.size() > 3)
        return false;
    const std::int64_t qtYear = fields.date().year();
    const std::int64_t year = qtYear < 0 ? -(qtYear + 1) : qtYear; // the ISO year's digits
    // Each number takes a role of its own: 0 day, 1 month, 2 year; day and year must show.
    const auto fits = [&](std::size_t i, int role) {
        switch (role) {
        case 0: return runs[i] == fields.date().day();
        case 1: return runs[i] == fields.date().month();
        default: return runs[i] == year || (lengths[i] <= 2 && runs[i] == year % 100);
        }
    };
    std::array<int, 3> roles{0, 1, 2};
    do {
        bool all = true;
        bool day = false;
        bool yearShown = false;
        for (std::size_t i = 0; i < runs.size() && all; ++i) {
            all = fits(i, roles[i]);
            day = day || roles[i] == 0;
            yearShown = yearShown || roles[i] == 2;
        }
        if (all && day && yearShown)
            return true;
    } while (std::next_permutation(roles.begin(), roles.end()));
    return false;
}

// Past 2^53 ms from the first frame (some 285,000 years) libavformat's Matroska
// times round in their last bits; closer ones are exact.
bool SameTimeOnScreen(std::int64_t expected, std::int64_t shown)
{
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    if (expected > -kExact && expected < kExact)
        return expected == shown;
    const std::int64_t magnitude = expected < 0 ? -(expected + 1) : expected;
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(expected, shown, &difference))
        return false;
    return (difference < 0 ? -(difference + 1) : difference) <= (magnitude >> 52);
}

// A subtitle "Время <time> Система <N> : Вход <M>" against its frame line; empty when it shows the line.
QString SubtitleDifference(const QString &text, const ManifestEntry &entry)
{
    const QString opening = QStringLiteral("Время ");
    const QString systemLabel = QStringLiteral(" Система ");
    const QString inputLabel = QStringLiteral(" : Вход ");
    const qsizetype inputAt = text.lastIndexOf(inputLabel);
    const qsizetype systemAt = inputAt < 0 ? -1 : text.lastIndexOf(systemLabel, inputAt);
    if (!text.startsWith(opening) || systemAt < opening.size())
        return QStringLiteral("субтитр «%1» не в виде «Время … Система … : Вход …».").arg(text);
    const QString system = text.mid(systemAt + systemLabel.size(), inputAt - systemAt - systemLabel.size());
    const QString input = text.mid(inputAt + inputLabel.size());
    if (system != QString::number(entry.system))
        return QStringLiteral("система в субтитре %1, в манифесте %2.").arg(system).arg(entry.system);
    if (input != QString::number(entry.input))
        return QStringLiteral("вход в субтитре %1, в манифесте %2.").arg(input).arg(entry.input);
    const QString shown = text.mid(opening.size(), systemAt - opening.size());
    if (!SubtitleShowsTime(shown, entry.time))
        return QStringLiteral("время в субтитре %1, в манифесте %2.").arg(shown, Text(entry.time));
    return {};
}

// The video's packets, compared with the frame lines in order: each frame's
// bytes and length and, in an MKV, its time on screen and its subtitle.
class VideoCheck {
public:
    VideoCheck(int fd, ManifestFormat format, VideoReader::Cancelled cancelled)
        : reader_(fd, format == ManifestFormat::Matroska ? VideoContainer::Matroska : VideoContainer::Avi,
                  std::move(cancelled)),
          subtitles_(format == ManifestFormat::Matroska)
    {
    }

    // The next frame against its line; empty when they match. A difference
    // may name an earlier frame, whose subtitle came only now.
    QString Frame(std::int64_t number, const ManifestEntry &entry, Sha256 &hasher)
    {
        VideoReader::Packet packet;
        while (reader_.Next(packet)) {
            if (!packet.video) {
                const QString difference = Subtitle(packet);
                if (!difference.isEmpty())
                    return difference;
                continue;
            }
            if (packet.size != static_cast<std::size_t>(entry.frameSize))
                return FrameName(number, entry) +
                       QStringLiteral("в видео кадр из %1 байт, FrameSize в манифесте %2.")
                           .arg(packet.size)
                           .arg(entry.frameSize);
            if (HexOf(hasher.Of(packet.data, packet.size)) != entry.sha256)
                return FrameName(number, entry) +
                       QStringLiteral("байты кадра в видео не совпадают с манифестом.");
            if (!subtitles_)
                return {}; // an AVI has one rate, no times of its own
            QString difference = Placement(number, entry, packet.ptsMs);
            if (!difference.isEmpty())
                return difference;
            frames_.push_back({number, entry, packet.ptsMs});
            return Match();
        }
        return FrameName(number, entry) + QStringLiteral("в видео нет этого кадра.");
    }

    // After the last frame line: no frame more, and one subtitle per frame.
    QString End(std::int64_t frames)
    {
        VideoReader::Packet packet;
        while (reader_.Next(packet)) {
            if (packet.video)
                return QStringLiteral("В видео лишний кадр после кадра %1.").arg(frames);
            const QString difference = Subtitle(packet);
            if (!difference.isEmpty())
                return difference;
        }
        if (!subtitles_)
            return subtitleCount_ == 0 ? QString() : QStringLiteral("В видео AVI есть субтитры.");
        if (subtitleCount_ != frames || !frames_.empty())
            return QStringLiteral("Субтитров %1, кадров %2: нужен один на кадр.")
                .arg(subtitleCount_)
                .arg(frames);
        return {};
    }

private:
    struct Shown {
        std::int64_t number;
        ManifestEntry entry;
        std::int64_t ptsMs;
    };
    struct Cue {
        std::int64_t ptsMs;
        QString text;
    };

    // The frame's time on screen, as the export placed it from the line's
    // time and note (a misplaced stamp 1 ms after the frame before).
    QString Placement(std::int64_t number, const ManifestEntry &entry, std::int64_t ptsMs)
    {
        const std::optional<std::int64_t> key = KeyOfLine(entry);
        std::string note;
        const std::int64_t expected = clock_.Next(key, !entry.note.empty(), note);
        if (!anchor_ && key && note.empty())
            anchor_ = number; // the first good stamp: every later one is shown relative to it
        if (!SameTimeOnScreen(expected, ptsMs))
            return FrameName(number, entry) +
                   QStringLiteral("в видео показан в %1 мс, по манифесту в %2 мс (от кадра %3).")
                       .arg(ptsMs)
                       .arg(expected)
                       .arg(anchor_.value_or(number));
        if (note != entry.note)
            return FrameName(number, entry) +
                   QStringLiteral("примечание «%1» не то, что экспорт пишет для этого времени.")
                       .arg(Text(entry.note));
        return {};
    }

    QString Subtitle(const VideoReader::Packet &packet)
    {
        ++subtitleCount_;
        cues_.push_back({packet.ptsMs, QString::fromUtf8(reinterpret_cast<const char *>(packet.data),
                                                         static_cast<qsizetype>(packet.size))});
        return Match();
    }

    // Each subtitle shows at its frame's time, in the same order, and shows its line.
    QString Match()
    {
        while (!frames_.empty() && !cues_.empty()) {
            const Shown frame = std::move(frames_.front());
            const Cue cue = std::move(cues_.front());
            frames_.pop_front();
            cues_.pop_front();
            if (cue.ptsMs != frame.ptsMs)
                return FrameName(frame.number, frame.entry) +
                       QStringLiteral("субтитр в %1 мс не совпадает со временем кадра %2 мс.")
                           .arg(cue.ptsMs)
                           .arg(frame.ptsMs);
            const QString difference = SubtitleDifference(cue.text, frame.entry);
            if (!difference.isEmpty())
                return FrameName(frame.number, frame.entry) + difference;
        }
        return {};
    }

    VideoReader reader_;
    bool subtitles_;
    FrameClock clock_;
    std::optional<std::int64_t> anchor_;
    std::int64_t subtitleCount_ = 0;
    std::deque<Shown> frames_;
    std::deque<Cue> cues_;
};

// SHA256SUMS read line by line, each compared with the line the export writes.
class ChecksumCheck {
public:
    explicit ChecksumCheck(int fd) : lines_(fd, kMaxChecksumLine) {}

    // The next line against the expected one; empty when they are the same.
    QString Expect(const std::string &expected)
    {
        ++lineNumber_;
        std::string line;
        if (!ReadLine(line))
            return QStringLiteral("в SHA256SUMS нет строки %1.").arg(lineNumber_);
        if (line != expected)
            return QStringLiteral("строка %1 файла SHA256SUMS не совпадает с манифестом.").arg(lineNumber_);
        return {};
    }

    // Nothing after the last line.
    QString End()
    {
        std::string line;
        if (ReadLine(line))
            return QStringLiteral("Лишняя строка %1 в SHA256SUMS.").arg(lineNumber_ + 1);
        return {};
    }

private:
    bool ReadLine(std::string &line)
    {
        try {
            return lines_.Next(line);
        } catch (const std::runtime_error &) {
            throw ExportError(archive::kStreamReadError);
        }
    }

    TextLines lines_;
    std::int64_t lineNumber_ = 0;
};

// A JPEG file of the folder against its frame line; empty when it matches.
QString FolderFrameDifference(const QDir &folder, const ManifestHeader &header, const ManifestEntry &entry,
                              Sha256 &hasher)
{
    const QString file = Text(entry.file);
    // With several pairs, named after the frame's own pair.
    const std::string &dataFile =
        entry.pair > 0 ? header.pairs.at(static_cast<std::size_t>(entry.pair - 1)).dataFile : header.dataFile;
    const QString expected = FrameFileName(Text(dataFile), entry.record, KeyOfLine(entry), entry.input);
    if (file != expected)
        return QStringLiteral("имя файла %1 не соответствует записи, времени и входу в манифесте (%2).")
            .arg(file, expected);
    const Fd fd(OpenToRead(folder.filePath(file), O_NOFOLLOW));
    std::int64_t size = 0;
    if (fd.get() < 0)
        return QStringLiteral("нет файла %1.").arg(file);
    if (!RegularFile(fd.get(), &size))
        return QStringLiteral("%1 не обычный файл.").arg(file);
    if (size != entry.frameSize)
        return QStringLiteral("файл %1 из %2 байт, FrameSize в манифесте %3.")
            .arg(file)
            .arg(size)
            .arg(entry.frameSize);
    if (HashOfFd(fd.get(), hasher) != entry.sha256)
        return QStringLiteral("файл %1 не совпадает с манифестом.").arg(file);
    return {};
}

} // namespace

QString ManifestOfTarget(const QString &target)
{
    const QFileInfo info(target);
    // A folder is tested first, so one whose name ends like a manifest is still treated as a
    // folder. A name that is neither is taken for a video.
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
    const Fd manifestFd(OpenExportFile(result.manifest));

    std::optional<ManifestReader> reader;
    try {
        reader.emplace(manifestFd.get());
    } catch (const ManifestError &e) {
        throw ExportError(QFile::encodeName(result.manifest).toStdString() + ": " + e.what());
    } catch (const std::exception &e) {
        throw ExportError(archive::kStreamReadError);
    }
    const ManifestHeader &header = reader->Header();
    // The archive's pairs, as they are when the check begins.
    const std::vector<archive::PairFiles> archivePairs =
        request.archive != nullptr ? request.archive->Files() : std::vector<archive::PairFiles>();
    const bool folder = header.format == ManifestFormat::JpegFolder;
    const QDir folderDir = manifestInfo.absoluteDir();
    if (folder && manifestInfo.fileName() != QLatin1String(kFolderManifestName))
        throw ExportError(QFile::encodeName(result.manifest).toStdString() +
                          ": a folder's manifest, not in its folder under its own name");
    result.archiveChecked = request.archive != nullptr;

    ManifestEntry entry;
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
    std::vector<std::size_t> foundPairs; // the archive's pair of each pair the manifest names
    if (result.archiveChecked) {
        QString difference;
        std::optional<std::vector<std::size_t>> found = ArchivePairsOf(header, archivePairs, difference);
        if (!found)
            return fail(difference);
        foundPairs = std::move(*found);
    }

    // The video named by the manifest's own name, beside it; a folder's SHA256SUMS.
    std::optional<Fd> videoFd;
    std::optional<VideoCheck> video;
    std::optional<Fd> sumsFd;
    std::optional<ChecksumCheck> sums;
    QString videoName;
    const VideoReader::Cancelled cancelled = [&] { return progress && !progress(result.frames); };
    if (!folder) {
        videoName = result.manifest.chopped(static_cast<qsizetype>(std::strlen(".sha256.txt")));
        videoFd.emplace(OpenExportFile(videoName));
        try {
            video.emplace(videoFd->get(), header.format, cancelled);
        } catch (const VideoReadCancelled &) {
            result.cancelled = true;
            return result;
        } catch (const std::exception &) {
            throw ExportError(QFile::encodeName(videoName).toStdString() + ": not a video that can be read");
        }
    } else {
        const QString sumsName = folderDir.filePath(QString::fromLatin1(kChecksumFileName));
        sumsFd.emplace(OpenToRead(sumsName, O_NOFOLLOW));
        if (sumsFd->get() < 0 || !RegularFile(sumsFd->get()))
            return fail(QStringLiteral("В папке нет файла SHA256SUMS."));
        sums.emplace(sumsFd->get());
    }

    Sha256 hasher;
    archive::FrameBuffer bytes;
    std::unordered_set<std::string> files;
    const auto next = [&] {
        try {
            return reader->Next(entry);
        } catch (const ManifestError &e) {
            throw ExportError(QFile::encodeName(result.manifest).toStdString() + ": " + e.what());
        } catch (const std::exception &) {
            throw ExportError(archive::kStreamReadError);
        }
    };

    try {
        while (next()) {
            if (entry.kind == ManifestKind::Skipped) {
                if (result.archiveChecked) {
                    archive::IndexRecord record;
                    QString difference;
                    if (const auto numbered = InArchive(entry, header, archivePairs, foundPairs, difference))
                        difference = RecordDifference(*numbered, *request.archive, record);
                    if (!difference.isEmpty())
                        return fail(QStringLiteral("Пропущенная запись %1: ").arg(entry.record) + difference);
                }
                continue;
            }
            if (entry.kind == ManifestKind::Video) {
                if (entry.file != QFileInfo(videoName).fileName().toStdString())
                    return fail(QStringLiteral("Манифест называет другое видео: %1.").arg(Text(entry.file)));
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
                                QStringLiteral("файл %1 назван дважды.").arg(Text(entry.file)));
                difference = FolderFrameDifference(folderDir, header, entry, hasher);
                if (difference.isEmpty())
                    difference = sums->Expect(ChecksumLine(entry.sha256, Text(entry.file)));
                if (!difference.isEmpty())
                    difference.prepend(FrameName(number, entry));
            } else {
                difference = video->Frame(number, entry, hasher);
            }
            if (difference.isEmpty() && result.archiveChecked) {
                if (const auto numbered = InArchive(entry, header, archivePairs, foundPairs, difference))
                    difference = ArchiveDifference(*numbered, *request.archive, hasher, bytes);
                if (!difference.isEmpty())
                    difference.prepend(FrameName(number, entry));
            }
            if (!difference.isEmpty())
                return fail(difference);
        }
    } catch (const VideoReadCancelled &) {
        result.cancelled = true;
        return result;
    }
    result.manifestSha256 = reader->Sha256Hex();
    if (folder) {
        QString difference =
            sums->Expect(ChecksumLine(result.manifestSha256, QString::fromLatin1(kFolderManifestName)));
        if (!difference.isEmpty())
            difference.prepend(QStringLiteral("Манифест: "));
        if (difference.isEmpty())
            difference = sums->End();
        if (!difference.isEmpty())
            return fail(difference);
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
        // An ExportError already carries its own text and goes through unchanged; the handler for
        // it must stand before the general one.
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
    // archiveChecked is set before the comparison starts, so it means agreement with the archive
    // only together with passed.
    if (result.passed && result.archiveChecked)
        text += QStringLiteral("\nКадры совпадают с архивом.");
    // The hash is shown for a mismatch too, when the manifest could be read to its end.
    if (!result.manifestSha256.empty())
        text += u'\n' + ManifestHashText(result.manifestSha256);
    return text;
}

bool ManifestFromArchive(const QString &manifest, const archive::Archive &archive)
{
    const Fd fd(OpenToRead(manifest));
    if (fd.get() < 0 || !RegularFile(fd.get()))
        return false;
    try {
        const ManifestReader reader(fd.get());
        QString difference;
        return ArchivePairsOf(reader.Header(), archive.Files(), difference).has_value();
    } catch (const std::exception &) {
        return false;
    }
}
