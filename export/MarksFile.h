#pragma once
// The case file, `*.marks.json`: one UTF-8 JSON object with a format version,
// the recording's files with their sizes, and every mark. Written whole by the
// temporary-name, sync and rename rule; read back strictly, a fault named by
// its line and column.
#include "core/Marks.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

inline constexpr int kMarksFormatVersion = 1;
inline constexpr int kMostMarks = 100000;
inline constexpr std::int64_t kLargestMarksFile = 256LL << 20;

// what() is UTF-8 and tells the user what is wrong, with line and column where there are any.
class MarksFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RecordingFile {
    QString name; // without its folder
    QString role; // "data" or "index"
    std::int64_t size = 0;
    friend bool operator==(const RecordingFile &, const RecordingFile &) = default;
};

struct CaseFile {
    std::vector<RecordingFile> files;
    std::vector<marks::Mark> marks;
};

QByteArray MarksFileBytes(const CaseFile &file);
// Throws MarksFileError "строка L, столбец C: …" on anything but a case file of this version.
CaseFile ParseMarksFile(const QByteArray &bytes);

// Reads a case file from disk (refusing one larger than kLargestMarksFile).
CaseFile ReadMarksFile(const QString &path);
// Writes it; an existing target is replaced only with replace set (the user was asked),
// and never when it is one of openFiles. Throws FileWriteError.
void WriteMarksFile(const QString &path, const CaseFile &file, bool replace, std::span<const int> openFiles);

// The frame part of a mark as JSON text and back, shared with the report's block.
QByteArray MarkFrameJson(const marks::MarkFrame &frame);
QByteArray MarkJson(const marks::Mark &mark);
