/*
 * Converts a case file between its structures and JSON text, and moves that text to and from disk.
 * Writing goes from WriteMarksFile through MarksFileBytes to MarkJson and MarkFrameJson, which
 * build the text by hand in a fixed member order. Reading goes from ReadMarksFile through
 * ParseMarksFile to ReadMark and ReadFrame, which refuse unknown members and values out of range.
 * The two directions must stay in step: a member added to the writer has to be added to the
 * reader's lists as well, or the file just written will not open.
 */
#include "export/MarksFile.h"

#include "core/SafeFileWrite.h"
#include "export/StrictJson.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace {

constexpr const char *kFormatName = "datview-marks";

QByteArray Int(std::int64_t value)
{
    return QByteArray::number(static_cast<qlonglong>(value));
}

// Reads one frame object. Each fault throws through the reader with the offset of the offending
// value, so a frame is returned only when all its members passed.
marks::MarkFrame ReadFrame(const json::Reader &reader, const json::Value &value)
{
    reader.OnlyMembers(value, {"pair", "pairRecord", "record", "datOffset", "frameSize", "frameTime", "time",
                               "input", "system", "sha256"});
    constexpr std::int64_t kInt32Least = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kInt32Most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kInt64Most = std::numeric_limits<std::int64_t>::max();
    marks::MarkFrame frame;
    frame.pairFile = reader.String(reader.Member(value, "pair"));
    // The name is compared with PairName's result, which has no folder, so a name holding a slash
    // could not match. The empty name and the two dot entries are refused for the same reason.
    if (frame.pairFile.isEmpty() || frame.pairFile.contains(u'/') || frame.pairFile == QStringLiteral(".") ||
        frame.pairFile == QStringLiteral(".."))
        reader.Fail(reader.Member(value, "pair"), QStringLiteral("имя файла пары без папки ожидается"));
    frame.pairRecord = reader.Integer(reader.Member(value, "pairRecord"), 0, kInt64Most);
    frame.recordNumber = reader.Integer(reader.Member(value, "record"), 0, kInt64Most);
    // The whole 64-bit range is accepted here, negative offsets included, unlike pairRecord and
    // recordNumber, which start at 0.
    frame.datOffset = reader.Integer(reader.Member(value, "datOffset"),
                                     std::numeric_limits<std::int64_t>::min(), kInt64Most);
    // The limits given to Integer are those of the 32-bit field, so the cast cannot change the
    // value.
    frame.frameSize =
        static_cast<std::int32_t>(reader.Integer(reader.Member(value, "frameSize"), kInt32Least, kInt32Most));
    // A null in the file comes back as NaN, the counterpart of RealText, which writes null for a
    // stamp that is not finite.
    frame.frameTime = reader.Real(reader.Member(value, "frameTime"));
    if (const json::Value *time = reader.OptionalMember(value, "time"))
        reader.String(*time); // for people reading the file; the stamp is frameTime
    frame.input =
        static_cast<std::int32_t>(reader.Integer(reader.Member(value, "input"), kInt32Least, kInt32Most));
    frame.system =
        static_cast<std::int32_t>(reader.Integer(reader.Member(value, "system"), kInt32Least, kInt32Most));
    frame.sha256 = reader.Sha256(reader.Member(value, "sha256"));
    return frame;
}

// The kind decides which other members may appear. OnlyMembers admits the members of both kinds,
// so each branch then refuses those that belong to the other.
marks::Mark ReadMark(const json::Reader &reader, const json::Value &value)
{
    reader.OnlyMembers(value, {"kind", "title", "note", "frame", "first", "last", "filter"});
    marks::Mark mark;
    const json::Value &kind = reader.Member(value, "kind");
    const QString kindText = reader.String(kind);
    mark.title = reader.String(reader.Member(value, "title"));
    mark.note = reader.String(reader.Member(value, "note"));
    if (kindText == QStringLiteral("point")) {
        mark.kind = marks::Kind::Point;
        for (const char *name : {"first", "last", "filter"}) {
            if (const json::Value *extra = reader.OptionalMember(value, name))
                reader.Fail(*extra, QStringLiteral("у отметки кадра нет поля \"") + QString::fromUtf8(name) +
                                        QStringLiteral("\""));
        }
        mark.first = ReadFrame(reader, reader.Member(value, "frame"));
        // A point fills both ends with the same frame, so code that reads first and last needs no
        // special case for it. MarkJson writes only first.
        mark.last = mark.first;
        return mark;
    }
    if (kindText != QStringLiteral("stretch"))
        reader.Fail(kind, QStringLiteral("вид отметки \"point\" или \"stretch\" ожидается"));
    mark.kind = marks::Kind::Stretch;
    if (const json::Value *extra = reader.OptionalMember(value, "frame"))
        reader.Fail(*extra, QStringLiteral("у отрезка нет поля \"frame\""));
    mark.first = ReadFrame(reader, reader.Member(value, "first"));
    mark.last = ReadFrame(reader, reader.Member(value, "last"));
    // Equal record numbers pass, so a stretch may cover a single record: first 40 with last 40 is
    // accepted, first 40 with last 39 is not.
    if (mark.last.recordNumber < mark.first.recordNumber)
        reader.Fail(reader.Member(value, "last"), QStringLiteral("конец отрезка раньше его начала"));
    const json::Value &filter = reader.Member(value, "filter");
    reader.OnlyMembers(filter, {"on", "input"});
    mark.filterOn = reader.Bool(reader.Member(filter, "on"));
    // The input is required and checked against 1 to 16 even when the filter is off, because
    // MarkJson writes it either way. A stretch to be saved therefore needs a filterInput in that
    // range.
    mark.filterInput = static_cast<std::int32_t>(reader.Integer(reader.Member(filter, "input"), 1, 16));
    return mark;
}

} // namespace

QByteArray MarkFrameJson(const marks::MarkFrame &frame)
{
    QByteArray out;
    out += "{\"pair\": " + json::Quoted(frame.pairFile);
    out += ", \"pairRecord\": " + Int(frame.pairRecord);
    out += ", \"record\": " + Int(frame.recordNumber);
    out += ", \"datOffset\": " + Int(frame.datOffset);
    out += ", \"frameSize\": " + Int(frame.frameSize);
    out += ", \"frameTime\": " + json::RealText(frame.frameTime);
    // The time text is derived from frameTime for people. ReadFrame checks only that it is a
    // string and drops it, so editing it in the file changes nothing.
    out += ", \"time\": " + json::Quoted(marks::StampText(frame.frameTime));
    out += ", \"input\": " + Int(frame.input);
    out += ", \"system\": " + Int(frame.system);
    out += ", \"sha256\": " + json::Quoted(frame.sha256) + "}";
    return out;
}

// Writes the members that ReadMark demands for the mark's kind and no others: a point gets frame,
// a stretch gets filter, first and last.
QByteArray MarkJson(const marks::Mark &mark)
{
    QByteArray out;
    const bool point = mark.kind == marks::Kind::Point;
    out += "{\"kind\": ";
    out += point ? "\"point\"" : "\"stretch\"";
    out += ", \"title\": " + json::Quoted(mark.title);
    out += ", \"note\": " + json::Quoted(mark.note);
    if (point) {
        out += ",\n     \"frame\": " + MarkFrameJson(mark.first);
    } else {
        out += ", \"filter\": {\"on\": ";
        out += mark.filterOn ? "true" : "false";
        out += ", \"input\": " + Int(mark.filterInput) + "}";
        out += ",\n     \"first\": " + MarkFrameJson(mark.first);
        out += ",\n     \"last\": " + MarkFrameJson(mark.last);
    }
    out += "}";
    return out;
}

// Builds the whole document in memory. Line breaks and indents are part of the literals, with one
// file entry per line and each frame object on a line of its own.
QByteArray MarksFileBytes(const CaseFile &file)
{
    QByteArray out;
    out += "{\n  \"format\": \"";
    out += kFormatName;
    out += "\",\n  \"version\": " + Int(kMarksFormatVersion) + ",\n  \"files\": [";
    for (std::size_t i = 0; i < file.files.size(); ++i) {
        const RecordingFile &entry = file.files[i];
        // The separator goes before each entry, not after it, so no comma trails the last one; the
        // parser would refuse a trailing comma.
        out += i == 0 ? "\n    " : ",\n    ";
        out += "{\"name\": " + json::Quoted(entry.name) + ", \"role\": " + json::Quoted(entry.role) +
               ", \"size\": " + Int(entry.size) + "}";
    }
    // An empty list closes on the same line as "[]", a filled one on a new line.
    out += file.files.empty() ? "],\n  \"marks\": [" : "\n  ],\n  \"marks\": [";
    for (std::size_t i = 0; i < file.marks.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += MarkJson(file.marks[i]);
    }
    out += file.marks.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Any fault ends the parse with an exception, so no partly filled CaseFile is returned. JsonError
// is turned into MarksFileError with the same text, and callers need to know only the one type.
CaseFile ParseMarksFile(const QByteArray &bytes)
{
    try {
        const json::Value root = json::Parse(bytes);
        const json::Reader reader(bytes);
        reader.OnlyMembers(root, {"format", "version", "files", "marks"});
        const json::Value &format = reader.Member(root, "format");
        // Format and version are judged before the lists, so a foreign JSON file with these
        // members is named as such and not by some detail of its contents.
        if (reader.String(format) != QString::fromLatin1(kFormatName))
            reader.Fail(format, QStringLiteral("это не файл отметок"));
        const json::Value &version = reader.Member(root, "version");
        // Any positive 32-bit number is read as a version first, so version 2 gets the message
        // about an unsupported version, while 0 or text is reported as a bad value.
        if (reader.Integer(version, 1, std::numeric_limits<std::int32_t>::max()) != kMarksFormatVersion)
            reader.Fail(version, QStringLiteral("версия формата %1 не поддерживается; ожидается %2")
                                     .arg(QString::fromLatin1(version.number))
                                     .arg(kMarksFormatVersion));
        CaseFile file;
        for (const json::Value &entry : reader.Array(reader.Member(root, "files")).items) {
            reader.OnlyMembers(entry, {"name", "role", "size"});
            RecordingFile recorded;
            recorded.name = reader.String(reader.Member(entry, "name"));
            const json::Value &role = reader.Member(entry, "role");
            recorded.role = reader.String(role);
            if (recorded.role != QStringLiteral("data") && recorded.role != QStringLiteral("index"))
                reader.Fail(role, QStringLiteral("роль файла \"data\" или \"index\" ожидается"));
            recorded.size =
                reader.Integer(reader.Member(entry, "size"), 0, std::numeric_limits<std::int64_t>::max());
            file.files.push_back(recorded);
        }
        const json::Value &list = reader.Array(reader.Member(root, "marks"));
        // Checked before the reserve and before any mark is read. Exactly kMostMarks entries are
        // still accepted.
        if (list.items.size() > static_cast<std::size_t>(kMostMarks))
            reader.Fail(list, QStringLiteral("отметок больше %1").arg(kMostMarks));
        file.marks.reserve(list.items.size());
        for (const json::Value &entry : list.items)
            file.marks.push_back(ReadMark(reader, entry));
        return file;
    } catch (const json::JsonError &error) {
        throw MarksFileError(error.what());
    }
}

CaseFile ReadMarksFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw MarksFileError(("Cannot open file " + path).toUtf8().toStdString());
    // Refuses a large file early, before its bytes are taken into memory.
    if (file.size() > kLargestMarksFile)
        throw MarksFileError(QStringLiteral("Файл отметок больше 256 МиБ").toUtf8().toStdString());
    // Asks for one byte more than the limit. The size seen above may be out of date, or zero for
    // something that is not a regular file, and the extra byte reveals that there was too much.
    const QByteArray bytes = file.read(kLargestMarksFile + 1);
    // read() returns a plain byte array, so a failed read looks like a short or empty file.
    // Without this check it would be reported as broken JSON.
    if (file.error() != QFileDevice::NoError)
        throw MarksFileError("Stream read error");
    if (bytes.size() > kLargestMarksFile)
        throw MarksFileError(QStringLiteral("Файл отметок больше 256 МиБ").toUtf8().toStdString());
    return ParseMarksFile(bytes);
}

void WriteMarksFile(const QString &path, const CaseFile &file, bool replace, std::span<const int> openFiles)
{
    // Without replace, an existing target is refused before any text is built. With it, the
    // decision about openFiles is left to WriteWholeFile.
    if (!replace && QFileInfo::exists(path))
        throw FileWriteError((QStringLiteral("Файл уже существует: ") + path).toUtf8().toStdString());
    // The span below only views this array, so it must stay alive until WriteWholeFile returns.
    const QByteArray bytes = MarksFileBytes(file);
    WriteWholeFile(path, std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size()),
                   openFiles);
}
