#pragma once
// Exporting a stretch of the archive: every qualifying record's frame, byte
// for byte, into a Motion-JPEG video (MKV or AVI) or a folder of JPEG files,
// with a manifest of SHA-256 hashes. One frame in memory at a time; every
// output is written under a temporary name and renamed into place when
// complete, so a failure or a cancel leaves nothing. No widgets.
#include "archive/ArchiveFile.h"
#include "core/TimeText.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

enum class ExportFormat { Matroska, Avi, JpegFolder };

// A refusal or a failure with the text the user sees; what() is UTF-8.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExportRequest {
    const archive::ArchiveFile *dataFile = nullptr;  // open; only read
    const archive::ArchiveFile *indexFile = nullptr; // open; only read
    QString dataFileName;                            // full names, for the manifest and the file names
    QString indexFileName;
    // The video file; or the folder to create, or an existing folder that
    // gets a new sub-folder named after the stretch.
    QString target;
    ExportFormat format = ExportFormat::Matroska;
    std::optional<std::int64_t> fromKey; // time keys (TimeKeyOf); none: the first / last record
    std::optional<std::int64_t> toKey;   // covers its whole second
    std::optional<int> input;            // only this input's records
    RegionalFormats formats;             // for the subtitles, as the time label reads
};

struct ExportResult {
    bool cancelled = false;
    std::int64_t framesWritten = 0;
    std::int64_t recordsSkipped = 0;
    QString output;   // the video file or the folder, as finally named
    QString manifest; // full name
};

// Records done and all records to do; total is 0 while the records of the
// chosen input are still being counted. Returning false cancels the export.
using ExportProgress = std::function<bool(std::int64_t done, std::int64_t total)>;

// Throws ExportError (From after To, no qualifying record, no frame that can
// be written), FileWriteError ("Cannot create file …", "Stream write error").
// A cancel returns with cancelled set and nothing written.
ExportResult RunExport(const ExportRequest &request, const ExportProgress &progress);

// "Экспорт завершён. Записано кадров: N. Пропущено записей: M."
QString ExportDoneText(const ExportResult &result);
