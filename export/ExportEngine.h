#pragma once
// Exporting a stretch of the archive: every qualifying record's frame, byte
// for byte, into a Motion-JPEG video (MKV or AVI) or a folder of JPEG files,
// with a manifest of SHA-256 hashes. One frame in memory at a time; every
// output is written under a temporary name and renamed into place when
// complete, so a failure or a cancel leaves nothing. No widgets.
#include "archive/Archive.h"
#include "core/TimeText.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class ExportFormat { Matroska, Avi, JpegFolder };

// A refusal or a failure with the text the user sees; what() is UTF-8.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The video or its manifest exists, and replacing was not asked for.
class ExportTargetExists : public ExportError {
public:
    explicit ExportTargetExists(QStringList existing);
    const QStringList &Existing() const { return existing_; }

private:
    QStringList existing_;
};

struct ExportRequest {
    const archive::Archive *archive = nullptr; // only read
    QString dataFileName;                      // full names, for the manifest and the file names
    QString indexFileName;
    // The video file; or the folder to create, or an existing folder that
    // gets a new sub-folder named after the stretch.
    QString target;
    ExportFormat format = ExportFormat::Matroska;
    std::optional<std::int64_t> fromKey; // time keys (TimeKeyOf); none: the first / last record
    std::optional<std::int64_t> toKey;   // covers its whole second
    std::optional<int> input;            // only this input's records
    RegionalFormats formats;             // for the subtitles, as the time label reads
    // An existing video and manifest are replaced, together, only when this is set.
    bool replaceExisting = false;
    // With replaceExisting: when not empty, only these files (as ExistingOutputs
    // named them when the user agreed) may be replaced; a file that appeared
    // under the other name since is refused (ExportTargetExists).
    QStringList replaceOnly;
};

// A record the export left out, as its end box lists it.
struct SkippedRecord {
    std::int64_t record = 0;
    QString time; // as the time label writes it; empty for a stamp that is no time
    std::int32_t input = 0;
    std::string reason; // the manifest's words
};

// How many skipped records an export keeps for its end box; the rest are only counted.
inline constexpr std::size_t kSkippedListed = 1000;

struct ExportResult {
    bool cancelled = false;
    std::int64_t framesWritten = 0;
    std::int64_t recordsSkipped = 0;
    std::vector<SkippedRecord> skipped; // the first kSkippedListed of them
    QString output;                     // the video file or the folder, as finally named
    QString manifest;                   // full name
    std::string manifestSha256;         // of the manifest as written, for a case record
};

// Records done and all records to do; total is 0 while the records of the
// chosen input are still being counted. Returning false cancels the export.
using ExportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Which of a video and its manifest exist already (by name, links included).
QStringList ExistingOutputs(const QString &videoFile);

// Throws ExportError (From after To, no qualifying record, no frame that can
// be written, an existing target not to be replaced, found at the start or
// at the commit), FileWriteError ("Cannot
// create file …", "Stream write error"), archive::ArchiveError ("Stream read
// error": a record of the stretch or a frame could not be read; "Out of memory
// while expanding memory stream"). Nothing is committed unless it returns
// normally; a cancel returns with cancelled set and nothing written. progress
// is asked once more right before the commit, after everything is synced.
ExportResult RunExport(const ExportRequest &request, const ExportProgress &progress);

// "Экспорт завершён. Записано кадров: N. Пропущено записей: M."
QString ExportDoneText(const ExportResult &result);
// "SHA-256 манифеста: <hex>"
QString ManifestHashText(const std::string &hex);
