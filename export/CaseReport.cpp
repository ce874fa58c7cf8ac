/*
 * Builds a case report in HTML or PDF from an open archive and a list of marks, and later checks
 * such a report against an archive. CaseReportBytes gathers the facts (files and hashes, a scan of
 * the index, the frames of each mark), turns them into one JSON block and hands both to the HTML
 * or the PDF writer, which embeds the block. VerifyCaseReport goes the other way: it extracts the
 * block, reads the archive again and compares. The two halves meet only in the text of the report,
 * so member names, element ids and the attachment's name have to change on both sides together.
 */
#include "export/CaseReport.h"

#include "core/SafeFileWrite.h"
#include "core/TimeText.h"
#include "decode/JpegImage.h"
#include "export/MarksArchive.h"
#include "export/MarksFile.h"
#include "export/Sha256.h"
#include "export/StrictJson.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <zlib.h>

namespace {

// 4 MiB per read, both when hashing for a report and when verifying one. Progress is called after
// each such read, so this is also the longest stretch of reading between two chances to cancel.
constexpr std::int64_t kHashChunk = 4 << 20;
// Counted in records, not bytes: the scan buffers hold this many times kRecordSize bytes.
constexpr std::int64_t kScanBlock = 65536;
constexpr std::int64_t kGapMs = 2000;    // a pause longer than this between good stamps is a gap
constexpr std::size_t kMostListed = 100; // gaps and damaged records listed per stretch; all are counted

// One file of a pair. The pair number is the position in Archive::Files() and, together with the
// role, is what FileBytes needs to read the file again. The size starts as the archive's own
// figure and is replaced by the number of bytes hashed when hashing is on.
struct ReceivedFile {
    QString name; // full
    QString role; // "data" or "index"
    std::size_t pair = 0;
    std::int64_t size = 0;
    QString modified;
    QString sha256; // empty when not hashed
};

// Facts of the whole index. The first and last keys are those of the first and last records with a
// readable stamp, in record order; they are not the smallest and largest times. Both stay empty
// when no stamp can be read.
struct Summary {
    std::int64_t records = 0;
    std::optional<std::int64_t> firstKey;
    std::optional<std::int64_t> lastKey;
    double firstStamp = 0;
    double lastStamp = 0;
    std::set<std::int32_t> inputs;
    std::set<std::int32_t> systems;
};

// One line of either list of a stretch. For a gap, the record is the one after the pause, the time
// is the span from stamp to stamp and the text is its length. For a damaged record, the time is
// its stamp or a dash and the text is the reason.
struct Listed {
    std::int64_t record = 0;
    QString time;
    QString text;
};

// A marked frame as looked up in this archive. The mark's own facts are kept in any case, so the
// report can show what was marked even when the bytes are gone or differ. The image id is used
// twice, as the element's id in the HTML and as the value under "images" in the JSON, and the
// verifier goes from one to the other.
struct FoundFrame {
    QString role; // "frame", "first", "last"
    marks::MarkFrame frame;
    QByteArray bytes; // the recorded bytes, when they are the marked ones
    QString problem;  // why there are none
    QString imageId;
};

// A mark with everything the report says about it: one frame for a point, the first and the last
// for a stretch. The Block, Html and Pdf functions read it and do no lookups of their own, so the
// three agree.
struct Found {
    marks::Mark mark;
    std::vector<FoundFrame> frames;
    // Stretches only.
    std::int64_t records = 0;
    // Records that passed the mark's input filter, or all records scanned when the filter is off.
    // Damaged ones are included.
    std::int64_t inputRecords = 0;
    double lengthMs = 0;
    // The two counts go on past kMostListed while the lists below stop there, so a count can be
    // larger than its list.
    std::int64_t gapCount = 0;
    std::int64_t damagedCount = 0;
    std::vector<Listed> gaps;
    std::vector<Listed> damaged;
};

// Converting to a fixed offset makes the ISO text carry it, such as +03:00; a plain local time
// would be printed without any zone. An invalid time stands for the present moment, which is how a
// request without a time of its own gets one.
QString NowWithZone(const QDateTime &given)
{
    const QDateTime now = given.isValid() ? given : QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

// A key that does not convert to a valid date gives a dash, so callers can print the result
// without checking it.
QString KeyText(std::int64_t key)
{
    const QDateTime fields = DateTimeOfKey(key);
    return fields.isValid() ? fields.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                            : QStringLiteral("—");
}

// Copies instead of casting the pointer, so the record may start at any byte of a scan block
// whatever its alignment. The pointer must have kRecordSize readable bytes behind it.
archive::IndexRecord RecordFromBytes(const std::uint8_t *bytes)
{
    archive::IndexRecord record;
    std::memcpy(record.Raw.data(), bytes, archive::kRecordSize);
    return record;
}

// Every file of every pair, hashed when asked; false when cancelled.
bool Receive(const ReportRequest &request, std::vector<ReceivedFile> &files, double &hashingMs)
{
    const std::vector<archive::PairFiles> pairs = request.archive->Files();
    // Summed over all files before the first read, so that progress has its final total from the
    // first call on.
    std::int64_t total = 0;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        // Data first, then index, for each pair. The report's table and its JSON keep this order.
        for (const bool index : {false, true}) {
            ReceivedFile file;
            file.name = QFile::decodeName((index ? pairs[p].indexFile : pairs[p].dataFile).c_str());
            file.role = index ? QStringLiteral("index") : QStringLiteral("data");
            file.pair = p;
            file.size = index ? pairs[p].indexSize : pairs[p].dataSize;
            file.modified = NowWithZone(QFileInfo(file.name).lastModified());
            files.push_back(file);
            total += file.size;
        }
    }
    // Without hashing, the sizes stay those the archive gave, each SHA-256 stays empty and
    // hashingMs is not touched. The writers show the empty hash as "not computed", and the JSON
    // has null there.
    if (!request.hashFiles)
        return true;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kHashChunk));
    // One hasher serves all the files in turn, which relies on Finish() leaving it ready for the
    // next one.
    Sha256 hasher;
    std::int64_t done = 0;
    for (ReceivedFile &file : files) {
        std::int64_t offset = 0;
        for (;;) {
            // A negative result is a read error, zero is the end of the file, and a positive one
            // may be less than was asked for. The offset therefore moves by what was read, not by
            // the chunk size.
            const std::int64_t got = request.archive->FileBytes(
                file.pair, file.role == QStringLiteral("index"), offset, chunk.data(), kHashChunk);
            if (got < 0)
                throw ReportError(("Stream read error: " + file.name).toUtf8().toStdString());
            if (got == 0)
                break;
            hasher.Update(chunk.data(), static_cast<std::size_t>(got));
            offset += got;
            done += got;
            // Returning here leaves the list half hashed; the caller drops it and reports a
            // cancellation.
            if (request.progress && !request.progress(done, total))
                return false;
        }
        file.size = offset; // what was hashed is what is reported
        file.sha256 = QString::fromStdString(HexOf(hasher.Finish()));
    }
    hashingMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return true;
}

// Reads the whole index once, block by block, without touching any frame bytes. Inputs and systems
// are collected in sets, so they come out once each and in ascending order.
Summary Summarise(const archive::Archive &archive)
{
    Summary summary;
    summary.records = archive.Count();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kScanBlock) * archive::kRecordSize);
    for (std::int64_t first = 0; first < summary.records; first += kScanBlock) {
        // The last block is cut to what is left: 150000 records are read as 65536, 65536 and
        // 18928.
        const std::int64_t got =
            archive.Scan(first, std::min(kScanBlock, summary.records - first), block.data());
        for (std::int64_t k = 0; k < got; ++k) {
            const archive::IndexRecord record = RecordFromBytes(block.data() + k * archive::kRecordSize);
            summary.inputs.insert(record.InputNo());
            summary.systems.insert(record.SystemNo());
            // A record with an unreadable stamp is passed over for the times only; its input and
            // system were already counted above.
            if (const auto key = FrameTimeKey(record.FrameTime())) {
                if (!summary.firstKey) {
                    summary.firstKey = key;
                    summary.firstStamp = record.FrameTime();
                }
                // Overwritten by each readable stamp, so after the loop it holds the last one in
                // record order.
                summary.lastKey = key;
                summary.lastStamp = record.FrameTime();
            }
        }
        // Nothing more can be read: the facts collected so far are kept and no error is raised.
        if (got <= 0)
            break;
    }
    return summary;
}

// Gives the recorded bytes only when the record exists, can be read and is still the one that was
// marked. Any other outcome is put into words in the problem field, so one bad mark takes its
// place in the report instead of ending it.
FoundFrame FindFrame(const archive::Archive &archive, const QString &role, const marks::MarkFrame &frame,
                     const QString &imageId)
{
    FoundFrame found;
    found.role = role;
    found.frame = frame;
    found.imageId = imageId;
    // Looked up by pair file and number within the pair, not by the mark's overall record number,
    // which depends on the pairs that come before it in an archive.
    const std::optional<std::int64_t> i = RecordOf(archive, frame.pairFile, frame.pairRecord);
    if (!i) {
        found.problem = QStringLiteral("Кадра нет в записи");
        return found;
    }
    archive::IndexRecord record;
    archive.Record(*i, record);
    archive::FrameBuffer buffer;
    try {
        // Must come after Record(), whose result it takes. A failure to read is caught here and
        // becomes text for the reader of the report.
        archive.Frame(*i, record, buffer);
    } catch (const std::exception &e) {
        found.problem = QStringLiteral("Кадр не читается: ") + QString::fromUtf8(e.what());
        return found;
    }
    QByteArray bytes(reinterpret_cast<const char *>(buffer.data()), static_cast<qsizetype>(buffer.size()));
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // The hash covers the content, while offset and size tie it to the place. The same picture
    // stored at another offset therefore counts as a different frame.
    if (sha != frame.sha256 || record.DatOffset() != frame.datOffset ||
        record.FrameSize() != frame.frameSize) {
        found.problem = QStringLiteral("Кадр в записи другой");
        return found;
    }
    found.bytes = std::move(bytes);
    return found;
}

// Fills the counts and lists of a stretch by scanning the index between its two ends. Only stamps
// and verdicts are looked at, so a record whose JPEG data is broken but lies within the file is
// not counted as damaged here.
void StretchFacts(const archive::Archive &archive, Found &found)
{
    const marks::Mark &mark = found.mark;
    const std::optional<std::int64_t> from = RecordOf(archive, mark.first.pairFile, mark.first.pairRecord);
    const std::optional<std::int64_t> to = RecordOf(archive, mark.last.pairFile, mark.last.pairRecord);
    // Frame times are in days, and a day has 86400000 ms: a difference of 0.25 is 21600000 ms, or
    // six hours. This uses the mark's own stamps and is set before the lookup can give up, so the
    // length is known even when the ends are not found.
    found.lengthMs = (mark.last.frameTime - mark.first.frameTime) * 86400000.0;
    // With an end missing, or the last before the first, there is no range to scan, and all counts
    // stay zero.
    if (!from || !to || *to < *from)
        return;
    // Both ends belong to the stretch: records 100 to 109 are ten.
    found.records = *to - *from + 1;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kScanBlock) * archive::kRecordSize);
    // The latest good stamp so far, kept across blocks so that a gap at a block border is found
    // too.
    std::optional<std::int64_t> lastKey;
    for (std::int64_t first = *from; first <= *to; first += kScanBlock) {
        const std::int64_t got = archive.Scan(first, std::min(kScanBlock, *to - first + 1), block.data());
        for (std::int64_t k = 0; k < got; ++k) {
            const std::int64_t number = first + k;
            const archive::IndexRecord record = RecordFromBytes(block.data() + k * archive::kRecordSize);
            // With the filter on, records of other inputs are left out entirely: they neither
            // count as damaged nor interrupt a gap. A pause of the chosen input is found even
            // while other inputs go on recording.
            const bool counted = !mark.filterOn || record.InputNo() == mark.filterInput;
            if (!counted)
                continue;
            ++found.inputRecords;
            const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
            const archive::FrameVerdict verdict = archive.Verdict(number, record);
            // Either fault is enough: frame bytes not inside the data file, or a stamp that cannot
            // be read. Such a record is skipped before the gap test, so a pause is measured from
            // the good record before it to the good one after it.
            if (verdict != archive::FrameVerdict::InFile || !key) {
                ++found.damagedCount;
                // The record is counted above in any case and only its listing is limited. The
                // reason names the unreadable stamp first, even when the frame's place is wrong as
                // well; the verdict is described only when the stamp could be read.
                if (found.damaged.size() < kMostListed)
                    found.damaged.push_back({number, key ? KeyText(*key) : QStringLiteral("—"),
                                             !key ? QStringLiteral("время не читается")
                                             : verdict == archive::FrameVerdict::Outside
                                                 ? QStringLiteral("вне файла данных")
                                                 : QStringLiteral("отрицательный размер")});
                continue;
            }
            // The limit itself is no gap. Keys of 10000 and 12500 differ by 2500, which is listed
            // as 2.500 s; keys of 10000 and 12000 differ by exactly 2000 and are not listed.
            if (lastKey && *key - *lastKey > kGapMs) {
                ++found.gapCount;
                if (found.gaps.size() < kMostListed)
                    found.gaps.push_back(
                        {number, KeyText(*lastKey) + QStringLiteral(" – ") + KeyText(*key),
                         QString::number(double(*key - *lastKey) / 1000.0, 'f', 3) + QStringLiteral(" с")});
            }
            // Moves forward only. With keys 5000, 3000 and 6000, the last is compared with 5000
            // and gives no gap; had the step back been taken over, 3000 to 6000 would look like a
            // pause of three seconds.
            if (!lastKey || *key > *lastKey)
                lastKey = key;
        }
        if (got <= 0)
            break;
    }
}

// The words go into the report's JSON as they stand, so they are part of its format and not
// display text. There is no default case, which lets a compiler warn when the enumeration grows.
const char *MatchName(marks::Match match)
{
    switch (match) {
    case marks::Match::Matches: return "matches";
    case marks::Match::Differs: return "differs";
    case marks::Match::Missing: return "missing";
    }
    return "";
}

QByteArray Int(std::int64_t value)
{
    return QByteArray::number(static_cast<qlonglong>(value));
}

// Writes the JSON by hand, in a fixed order. Strings that come from the request, the archive or
// the marks have to go through json::Quoted: that keeps the JSON valid, and the HTML page relies
// on its escaping when it places the block inside a script element.
QByteArray Block(const ReportRequest &request, const QString &madeAt, const std::vector<ReceivedFile> &files,
                 const Summary &summary, const std::vector<Found> &found)
{
    QByteArray out;
    out += "{\n\"format\": \"datview-report\", \"version\": 1,\n";
    out += "\"program\": {\"name\": " +
           json::Quoted(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("datview")
                                                                      : QCoreApplication::applicationName()) +
           ", \"version\": " + json::Quoted(QStringLiteral(DATVIEW_VERSION)) + "},\n";
    out += "\"case\": {\"number\": " + json::Quoted(request.caseNumber) +
           ", \"examiner\": " + json::Quoted(request.examiner) + ", \"note\": " + json::Quoted(request.note) +
           "},\n";
    out += "\"madeAt\": " + json::Quoted(madeAt) + ",\n";
    out += "\"received\": {\"hashed\": ";
    out += request.hashFiles ? "true" : "false";
    out += ", \"records\": " + Int(summary.records);
    out += ", \"firstStamp\": " +
           json::Quoted(summary.firstKey ? KeyText(*summary.firstKey) : QStringLiteral("—"));
    out +=
        ", \"lastStamp\": " + json::Quoted(summary.lastKey ? KeyText(*summary.lastKey) : QStringLiteral("—"));
    out += ", \"inputs\": [";
    // Turns true after the first element, so separators stand only between elements and an empty
    // set gives an empty array.
    bool comma = false;
    for (const std::int32_t input : summary.inputs) {
        out += (comma ? ", " : "") + Int(input);
        comma = true;
    }
    out += "], \"systems\": [";
    comma = false;
    for (const std::int32_t system : summary.systems) {
        out += (comma ? ", " : "") + Int(system);
        comma = true;
    }
    out += "],\n \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ReceivedFile &file = files[i];
        out += i == 0 ? "\n  " : ",\n  ";
        // The name goes in without its folder, because the verifier matches files by bare name and
        // the archive may lie elsewhere by then; the visible tables show the full path. A file
        // that was not hashed gets null instead of a string, which the verifier takes as nothing
        // to compare.
        out += "{\"name\": " + json::Quoted(QFileInfo(file.name).fileName()) +
               ", \"role\": " + json::Quoted(file.role) +
               ", \"pair\": " + Int(static_cast<std::int64_t>(file.pair)) + ", \"size\": " + Int(file.size) +
               ", \"modified\": " + json::Quoted(file.modified) +
               ", \"sha256\": " + (file.sha256.isEmpty() ? QByteArray("null") : json::Quoted(file.sha256)) +
               "}";
    }
    out += "]},\n\"marks\": [";
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found &f = found[i];
        out += i == 0 ? "\n " : ",\n ";
        // MarkJson gives a complete object, which is reopened here: {"a": 1} loses its brace, the
        // report's members follow after a comma, and the brace added at the end of this loop
        // closes it again. This needs the brace to be the very last character of what MarkJson
        // returns.
        QByteArray mark = MarkJson(f.mark);
        mark.chop(1); // the closing brace: the report's own fields follow
        out += mark;
        out += ",\n  \"match\": \"";
        out += MatchName(f.mark.match);
        out += "\", \"images\": {";
        bool first = true;
        // Each role gets a member even without a picture; null then says that no frame is
        // embedded. The role is also the key under which the verifier looks for the picture.
        for (const FoundFrame &frame : f.frames) {
            out += first ? "" : ", ";
            out += json::Quoted(frame.role) + ": " +
                   (frame.bytes.isEmpty() ? QByteArray("null") : json::Quoted(frame.imageId));
            first = false;
        }
        out += "}";
        if (f.mark.kind == marks::Kind::Stretch) {
            // Rounded to whole milliseconds, as subtracting two stamps held as fractions of a day
            // leaves stray digits far behind the point.
            out += ",\n  \"lengthMs\": " + json::RealText(std::round(f.lengthMs)) +
                   ", \"records\": " + Int(f.records) + ", \"inputRecords\": " + Int(f.inputRecords) +
                   ", \"gapCount\": " + Int(f.gapCount) + ", \"damagedCount\": " + Int(f.damagedCount) +
                   ", \"gaps\": [";
            for (std::size_t g = 0; g < f.gaps.size(); ++g)
                out += (g ? ", " : "") + ("{\"record\": " + Int(f.gaps[g].record) +
                                          ", \"time\": " + json::Quoted(f.gaps[g].time) +
                                          ", \"length\": " + json::Quoted(f.gaps[g].text) + "}");
            out += "], \"damaged\": [";
            for (std::size_t d = 0; d < f.damaged.size(); ++d)
                out += (d ? ", " : "") + ("{\"record\": " + Int(f.damaged[d].record) +
                                          ", \"time\": " + json::Quoted(f.damaged[d].time) +
                                          ", \"reason\": " + json::Quoted(f.damaged[d].text) + "}");
            out += "]";
        }
        out += "}";
    }
    out += "],\n\"produced\": [";
    for (std::size_t i = 0; i < request.produced.size(); ++i) {
        const ProducedItem &item = request.produced[i];
        out += i == 0 ? "\n " : ",\n ";
        out += "{\"what\": " + json::Quoted(item.what) + ", \"target\": " + json::Quoted(item.target) +
               ", \"format\": " + json::Quoted(item.format) + ", \"frames\": " + Int(item.frames) +
               ", \"manifestSha256\": " + json::Quoted(item.manifestSha256) + "}";
    }
    out += "]\n}\n";
    return out;
}

// Escapes the angle brackets, the ampersand and the double quote, so the result fits in element
// text and inside double-quoted attributes alike, as in the picture's alt text.
QString Esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Escapes both cells itself. Callers pass plain text; text escaped beforehand would show its
// entities on the page.
QString Row(const QString &name, const QString &value)
{
    return QStringLiteral("<tr><th>") + Esc(name) + QStringLiteral("</th><td>") + Esc(value) +
           QStringLiteral("</td></tr>\n");
}

// The facts come from the mark and are not read from the archive again. Where the frame was found
// to differ, the table still shows what was marked, next to the message about the difference.
QString FrameFacts(const marks::MarkFrame &frame)
{
    QString rows;
    rows += Row(QStringLiteral("Время"), marks::StampText(frame.frameTime));
    rows += Row(QStringLiteral("Вход"), QString::number(frame.input));
    rows += Row(QStringLiteral("Система"), QString::number(frame.system));
    rows += Row(QStringLiteral("Пара"), frame.pairFile);
    rows += Row(QStringLiteral("Запись"), QString::number(frame.recordNumber) + QStringLiteral(" (в паре ") +
                                              QString::number(frame.pairRecord) + u')');
    rows += Row(QStringLiteral("DatOffset"), QString::number(frame.datOffset));
    rows += Row(QStringLiteral("FrameSize"), QString::number(frame.frameSize));
    rows += Row(QStringLiteral("SHA-256"), frame.sha256);
    return rows;
}

// The exact number of bytes, unrounded, so it can be compared directly with a file.
QString SizeText(std::int64_t bytes)
{
    return QString::number(bytes) + QStringLiteral(" байт");
}

// Puts the page together as text, with styles inline and pictures as data URIs, so that it needs
// no other file beside it. The block comes in ready made and is appended as bytes after the
// conversion to UTF-8.
QByteArray Html(const ReportRequest &request, const QString &madeAt, const std::vector<ReceivedFile> &files,
                const Summary &summary, const std::vector<Found> &found, const QByteArray &block)
{
    QString h;
    h += QStringLiteral(
             "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">\n<title>Отчёт по делу ") +
         Esc(request.caseNumber) +
         QStringLiteral("</title>\n<style>\n"
                        "body{font-family:sans-serif;margin:2em;color:#111}"
                        "table{border-collapse:collapse;margin:.5em 0}"
                        "th,td{border:1px solid #999;padding:2px 6px;text-align:left;"
                        "vertical-align:top;font-size:90%}"
                        "th{background:#eee}img{max-width:100%;border:1px solid #444}"
                        ".mark{border-left:4px solid #6A1B9A;padding-left:1em;margin:1.5em 0}"
                        ".bad{color:#D32F2F;font-weight:bold}"
                        "</style></head><body>\n");
    h += QStringLiteral("<h1>Отчёт по делу ") + Esc(request.caseNumber) + QStringLiteral("</h1>\n<table>\n");
    h += Row(QStringLiteral("Номер дела"), request.caseNumber);
    h += Row(QStringLiteral("Исполнитель"), request.examiner);
    h += Row(QStringLiteral("Примечание"), request.note);
    h += Row(QStringLiteral("Дата и время отчёта"), madeAt);
    h += Row(QStringLiteral("Программа"), QStringLiteral("datview ") + QStringLiteral(DATVIEW_VERSION));
    h += QStringLiteral("</table>\n<h2>Что получено</h2>\n<table>\n<tr><th>Файл</th><th>Размер</th>"
                        "<th>Изменён</th><th>SHA-256</th></tr>\n");
    for (const ReceivedFile &file : files)
        h += QStringLiteral("<tr><td>") + Esc(file.name) + QStringLiteral("</td><td>") +
             Esc(SizeText(file.size)) + QStringLiteral("</td><td>") + Esc(file.modified) +
             QStringLiteral("</td><td><code>") +
             Esc(file.sha256.isEmpty() ? QStringLiteral("не вычислялся") : file.sha256) +
             QStringLiteral("</code></td></tr>\n");
    h += QStringLiteral("</table>\n<table>\n");
    h += Row(QStringLiteral("Записей"), QString::number(summary.records));
    h += Row(QStringLiteral("Первое время"),
             summary.firstKey ? KeyText(*summary.firstKey) : QStringLiteral("—"));
    h += Row(QStringLiteral("Последнее время"),
             summary.lastKey ? KeyText(*summary.lastKey) : QStringLiteral("—"));
    QStringList inputs;
    for (const std::int32_t input : summary.inputs)
        inputs << QString::number(input);
    QStringList systems;
    for (const std::int32_t system : summary.systems)
        systems << QString::number(system);
    h += Row(QStringLiteral("Входы"), inputs.join(QStringLiteral(", ")));
    h += Row(QStringLiteral("Системы"), systems.join(QStringLiteral(", ")));
    h += QStringLiteral("</table>\n<h2>Что найдено</h2>\n");
    if (found.empty())
        h += QStringLiteral("<p>Отметок нет.</p>\n");
    for (const Found &f : found) {
        h += QStringLiteral("<div class=\"mark\">\n<h3>") + Esc(f.mark.title) +
             (f.mark.kind == marks::Kind::Stretch ? QStringLiteral(" (отрезок)") : QString()) +
             QStringLiteral("</h3>\n");
        // Notes keep their line breaks through the pre-wrap style, since HTML would otherwise fold
        // them into spaces.
        if (!f.mark.note.isEmpty())
            h += QStringLiteral("<p style=\"white-space:pre-wrap\">") + Esc(f.mark.note) +
                 QStringLiteral("</p>\n");
        if (f.mark.kind == marks::Kind::Stretch) {
            h += QStringLiteral("<table>\n");
            h += Row(QStringLiteral("Длительность"),
                     QString::number(f.lengthMs / 1000.0, 'f', 3) + QStringLiteral(" с"));
            h += Row(QStringLiteral("Записей"), QString::number(f.records));
            if (f.mark.filterOn)
                h += Row(QStringLiteral("Записей входа ") + QString::number(f.mark.filterInput),
                         QString::number(f.inputRecords));
            h += Row(QStringLiteral("Разрывов"), QString::number(f.gapCount));
            for (const Listed &gap : f.gaps)
                h += Row(QStringLiteral("Разрыв перед записью ") + QString::number(gap.record),
                         gap.time + QStringLiteral(" (") + gap.text + u')');
            h += Row(QStringLiteral("Повреждённых записей"), QString::number(f.damagedCount));
            for (const Listed &bad : f.damaged)
                h += Row(QStringLiteral("Повреждена запись ") + QString::number(bad.record),
                         bad.time + QStringLiteral(": ") + bad.text);
            h += QStringLiteral("</table>\n");
        }
        for (const FoundFrame &frame : f.frames) {
            // A stretch has exactly two frames, so a role other than "first" is the last one. A
            // point's single frame gets no heading.
            if (f.mark.kind == marks::Kind::Stretch)
                h += frame.role == QStringLiteral("first") ? QStringLiteral("<h4>Первый кадр</h4>\n")
                                                           : QStringLiteral("<h4>Последний кадр</h4>\n");
            // The recorded JPEG bytes are embedded as they are, not encoded anew, so their SHA-256
            // can be checked from the page alone. The verifier searches for the literal beginning
            // of this tag, with the id as first attribute, and then for the src text: reordering
            // or respacing the attributes would make it miss the picture.
            if (!frame.bytes.isEmpty())
                h += QStringLiteral("<p><img id=\"") + frame.imageId + QStringLiteral("\" alt=\"") +
                     Esc(f.mark.title) + QStringLiteral("\" src=\"data:image/jpeg;base64,") +
                     QString::fromLatin1(frame.bytes.toBase64()) + QStringLiteral("\"></p>\n");
            else
                h += QStringLiteral("<p class=\"bad\">") + Esc(frame.problem) + QStringLiteral("</p>\n");
            h += QStringLiteral("<table>\n") + FrameFacts(frame.frame) + QStringLiteral("</table>\n");
        }
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("<h2>Что сделано</h2>\n");
    if (request.produced.empty()) {
        h += QStringLiteral("<p>В этом сеансе экспорта и проверок не было.</p>\n");
    } else {
        h += QStringLiteral("<table>\n<tr><th>Что</th><th>Куда</th><th>Формат</th><th>Кадров</th>"
                            "<th>SHA-256 манифеста</th></tr>\n");
        for (const ProducedItem &item : request.produced)
            h += QStringLiteral("<tr><td>") + Esc(item.what) + QStringLiteral("</td><td>") +
                 Esc(item.target) + QStringLiteral("</td><td>") + Esc(item.format) +
                 QStringLiteral("</td><td>") + QString::number(item.frames) +
                 QStringLiteral("</td><td><code>") + Esc(item.manifestSha256) +
                 QStringLiteral("</code></td></tr>\n");
        h += QStringLiteral("</table>\n");
    }
    // The script tag closed below has to match, character for character, the one ReportBlockOf
    // searches for.
    h += QStringLiteral("<h2>Машиночитаемые данные</h2>\n<p>Тот же отчёт в JSON, для проверки "
                        "<code>datview --verify</code>.</p>\n<script type=\"application/json\" id=\"") +
         QString::fromLatin1(kReportBlockId) + QStringLiteral("\">\n");
    QByteArray out = h.toUtf8();
    out += block; // '<', '>' and '&' are escaped in its strings: it cannot end the script early
    out += "</script>\n</body></html>\n";
    return out;
}

// The PDF: the same sections drawn page by page; the JSON block attached.
QByteArray Pdf(const ReportRequest &request, const QString &madeAt, const std::vector<ReceivedFile> &files,
               const Summary &summary, const std::vector<Found> &found, const QByteArray &block)
{
    // The document is built in memory, so that the caller can hash it and write it in one go.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    // At 150 dots per inch the distances below are in units of about 0.17 mm; the 4 added after a
    // text is roughly 0.7 mm. Page size, margins and resolution are set before the painter starts,
    // because the viewport read from it gives the width and height used for all pages.
    writer.setResolution(150);
    writer.setTitle(QStringLiteral("Отчёт по делу ") + request.caseNumber);
    writer.setCreator(QStringLiteral("datview ") + QStringLiteral(DATVIEW_VERSION));
    // ReportBlockOf searches the finished file for this very name, so the two must stay the same.
    writer.addFileAttachment(QStringLiteral("datview-report.json"), block,
                             QStringLiteral("application/json"));
    QPainter painter(&writer);
    const QRect page = painter.viewport();
    const int width = page.width();
    // The distance from the top of the current page to the next free place. The helpers below
    // share it by reference, and whatever draws must move it on by the height used.
    int y = 0;
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(9);
    QFont heading = body;
    heading.setBold(true);
    heading.setPointSizeF(13);
    // Begins a new page when the next item does not fit: on a page 1000 high, an item of 80 at
    // position 950 goes to the top of the next. The test for a position above zero keeps an item
    // taller than a page from leaving an empty page before it.
    const auto newPageIfNeeded = [&](int height) {
        if (y + height > page.height() && y > 0) {
            writer.newPage();
            y = 0;
        }
    };
    const auto text = [&](const QString &line, const QFont &font) {
        // The font is set first because the measuring below uses it. The height has to be known
        // before the page is chosen, and the rectangle for drawing is made only afterwards, as a
        // page change resets the position.
        painter.setFont(font);
        // The height of 100000 is only room for measuring; what counts is the wrapped height that
        // comes back for the given width.
        const QRect bounds = painter.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, line);
        newPageIfNeeded(bounds.height());
        painter.drawText(QRect(0, y, width, bounds.height()), Qt::TextWordWrap, line);
        y += bounds.height() + 4;
    };
    const auto facts = [&](const marks::MarkFrame &frame) {
        text(QStringLiteral("Время %1   Вход %2   Система %3   Пара %4   Запись %5 (в паре %6)")
                 .arg(marks::StampText(frame.frameTime))
                 .arg(frame.input)
                 .arg(frame.system)
                 .arg(frame.pairFile)
                 .arg(frame.recordNumber)
                 .arg(frame.pairRecord),
             body);
        text(QStringLiteral("DatOffset %1   FrameSize %2   SHA-256 %3")
                 .arg(frame.datOffset)
                 .arg(frame.frameSize)
                 .arg(frame.sha256),
             body);
    };
    text(QStringLiteral("Отчёт по делу ") + request.caseNumber, heading);
    text(QStringLiteral("Номер дела: ") + request.caseNumber, body);
    text(QStringLiteral("Исполнитель: ") + request.examiner, body);
    text(QStringLiteral("Примечание: ") + request.note, body);
    text(QStringLiteral("Дата и время отчёта: ") + madeAt, body);
    text(QStringLiteral("Программа: datview ") + QStringLiteral(DATVIEW_VERSION), body);
    text(QStringLiteral("Что получено"), heading);
    for (const ReceivedFile &file : files)
        text(file.name + QStringLiteral("\n   ") + SizeText(file.size) + QStringLiteral(", изменён ") +
                 file.modified + QStringLiteral(", SHA-256 ") +
                 (file.sha256.isEmpty() ? QStringLiteral("не вычислялся") : file.sha256),
             body);
    QStringList inputs;
    for (const std::int32_t input : summary.inputs)
        inputs << QString::number(input);
    QStringList systems;
    for (const std::int32_t system : summary.systems)
        systems << QString::number(system);
    text(QStringLiteral("Записей %1, первое время %2, последнее %3; входы %4; системы %5")
             .arg(summary.records)
             .arg(summary.firstKey ? KeyText(*summary.firstKey) : QStringLiteral("—"))
             .arg(summary.lastKey ? KeyText(*summary.lastKey) : QStringLiteral("—"))
             .arg(inputs.join(QStringLiteral(", ")))
             .arg(systems.join(QStringLiteral(", "))),
         body);
    text(QStringLiteral("Что найдено"), heading);
    // One decoder is used for the pictures of all marks, loaded anew for each.
    JpegImage decoder(false);
    for (const Found &f : found) {
        QFont title = heading;
        title.setPointSizeF(11);
        text(f.mark.title + (f.mark.kind == marks::Kind::Stretch ? QStringLiteral(" (отрезок)") : QString()),
             title);
        if (!f.mark.note.isEmpty())
            text(f.mark.note, body);
        if (f.mark.kind == marks::Kind::Stretch) {
            text(QStringLiteral("Длительность %1 с, записей %2%3, разрывов %4, повреждённых записей %5")
                     .arg(f.lengthMs / 1000.0, 0, 'f', 3)
                     .arg(f.records)
                     .arg(f.mark.filterOn
                              ? QStringLiteral(", входа %1: %2").arg(f.mark.filterInput).arg(f.inputRecords)
                              : QString())
                     .arg(f.gapCount)
                     .arg(f.damagedCount),
                 body);
            for (const Listed &gap : f.gaps)
                text(QStringLiteral("Разрыв перед записью %1: %2 (%3)")
                         .arg(gap.record)
                         .arg(gap.time, gap.text),
                     body);
            for (const Listed &bad : f.damaged)
                text(QStringLiteral("Повреждена запись %1: %2: %3").arg(bad.record).arg(bad.time, bad.text),
                     body);
        }
        for (const FoundFrame &frame : f.frames) {
            if (f.mark.kind == marks::Kind::Stretch)
                text(frame.role == QStringLiteral("first") ? QStringLiteral("Первый кадр")
                                                           : QStringLiteral("Последний кадр"),
                     body);
            QImage picture;
            if (!frame.bytes.isEmpty()) {
                // The bytes matched the mark, but that does not make them a decodable JPEG. A
                // failure leaves a null picture, and the report goes on with a line of text in its
                // place.
                try {
                    archive::FrameBuffer bytes;
                    bytes.resize(static_cast<std::size_t>(frame.bytes.size()));
                    std::memcpy(bytes.data(), frame.bytes.constData(), bytes.size());
                    decoder.Load(bytes);
                    decoder.Decode(picture);
                } catch (...) {
                    picture = QImage();
                }
            }
            if (!picture.isNull()) {
                // Fits the picture into the page width and half the page height, keeping its
                // proportions; small pictures are enlarged as well. For example, 1600x1200 in a
                // box of 1000x700 becomes 933x700, as the height is the tighter limit.
                const QSize shown =
                    picture.size().scaled(QSize(width, page.height() / 2), Qt::KeepAspectRatio);
                newPageIfNeeded(shown.height());
                // What is drawn is the decoded picture, not the recorded bytes. That is why the
                // verifier compares embedded frames only for HTML.
                painter.drawImage(QRect(QPoint(0, y), shown), picture);
                y += shown.height() + 6;
            } else {
                // An empty problem text means the frame was found and matched, so only the
                // decoding can have failed.
                text(frame.problem.isEmpty() ? QStringLiteral("Кадр не декодируется") : frame.problem, body);
            }
            facts(frame.frame);
        }
    }
    text(QStringLiteral("Что сделано"), heading);
    if (request.produced.empty())
        text(QStringLiteral("В этом сеансе экспорта и проверок не было."), body);
    for (const ProducedItem &item : request.produced)
        text(QStringLiteral("%1: %2, %3, кадров %4, SHA-256 манифеста %5")
                 .arg(item.what, item.target, item.format)
                 .arg(item.frames)
                 .arg(item.manifestSha256),
             body);
    text(QStringLiteral("Машиночитаемые данные: вложенный файл datview-report.json"), body);
    // Ending the painter completes the PDF in the buffer. Taking the data earlier would give an
    // unfinished document.
    painter.end();
    return buffer.data();
}

} // namespace

QByteArray CaseReportBytes(const ReportRequest &request, ReportResult &result)
{
    if (request.archive == nullptr || request.archive->Count() <= 0)
        throw ReportError(QStringLiteral("Нет открытой записи").toUtf8().toStdString());
    // The target's suffix alone chooses the format, in any letter case: "Report.PDF" gives a PDF.
    const QString suffix = QFileInfo(request.target).suffix().toLower();
    if (suffix != QStringLiteral("html") && suffix != QStringLiteral("htm") &&
        suffix != QStringLiteral("pdf"))
        throw ReportError(QStringLiteral("Отчёт пишется в файл .html или .pdf").toUtf8().toStdString());
    // Taken once, before hashing, so the visible text and the JSON state the same moment.
    const QString madeAt = NowWithZone(request.madeAt);

    std::vector<ReceivedFile> files;
    if (!Receive(request, files, result.hashingMs)) {
        result.cancelled = true;
        return {};
    }
    const Summary summary = Summarise(*request.archive);

    // Sorts a copy, as the request is not to be changed. The sort is stable: marks that compare
    // equal stay in the order given.
    std::vector<marks::Mark> ordered = request.marks;
    std::stable_sort(ordered.begin(), ordered.end(), marks::EarlierThan);
    std::vector<Found> found;
    found.reserve(ordered.size());
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        Found f;
        f.mark = ordered[i];
        // Decided afresh against this archive, replacing whatever result the mark arrived with.
        f.mark.match = marks::MatchMark(f.mark, LookupIn(*request.archive));
        // Numbered from 1 in sorted order, which makes the ids unique within the page: a point
        // that comes first gets mark-1-frame, a stretch that comes third gets mark-3-first and
        // mark-3-last.
        const QString id = QStringLiteral("mark-%1-").arg(i + 1);
        if (f.mark.kind == marks::Kind::Point) {
            f.frames.push_back(
                FindFrame(*request.archive, QStringLiteral("frame"), f.mark.first, id + "frame"));
        } else {
            f.frames.push_back(
                FindFrame(*request.archive, QStringLiteral("first"), f.mark.first, id + "first"));
            f.frames.push_back(FindFrame(*request.archive, QStringLiteral("last"), f.mark.last, id + "last"));
            StretchFacts(*request.archive, f);
        }
        found.push_back(std::move(f));
    }
    const QByteArray block = Block(request, madeAt, files, summary, found);
    QByteArray bytes = suffix == QStringLiteral("pdf") ? Pdf(request, madeAt, files, summary, found, block)
                                                       : Html(request, madeAt, files, summary, found, block);
    // The digest covers the whole report, embedded block included. It cannot stand in the report
    // itself and is returned beside it.
    result.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    result.bytes = bytes.size();
    return bytes;
}

// Makes the report completely in memory and only then writes it, so an error or a cancellation
// while gathering leaves the target untouched.
ReportResult WriteCaseReport(const ReportRequest &request)
{
    // Asked before any work, so that a refusal does not come only after a long hashing run.
    if (!request.replace && QFileInfo::exists(request.target))
        throw ReportError((QStringLiteral("Файл уже существует: ") + request.target).toUtf8().toStdString());
    ReportResult result;
    const QByteArray bytes = CaseReportBytes(request, result);
    // The bytes are empty in this case; going on would write an empty file.
    if (result.cancelled)
        return result;
    std::vector<int> open = request.openFiles;
    if (request.archive != nullptr) {
        for (const int fd : request.archive->Descriptors())
            open.push_back(fd);
    }
    WriteWholeFile(request.target,
                   std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()), bytes.size()), open);
    return result;
}

namespace {

// Inflates a Flate stream; empty when it is not one.
QByteArray Inflate(const QByteArray &data)
{
    // Zeroed, because inflateInit reads the allocator fields, and null there selects zlib's own.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return {};
    QByteArray out;
    // zlib's input pointer is not const, but inflate only reads through it. No copy is made, so
    // the data has to stay alive until the loop ends.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    char chunk[65536];
    int status = Z_OK;
    // Each turn offers a fresh chunk and appends just the part that was filled. When the input
    // runs out before the stream ends, inflate can make no progress and returns an error status,
    // so a cut-off stream ends the loop too.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
        // Limits how far a small stream can expand in memory. The output may pass the limit by
        // less than one chunk before this is noticed, and the result is then dropped.
        if (out.size() > kLargestMarksFile)
            status = Z_DATA_ERROR;
    }
    inflateEnd(&stream);
    // Only a stream that reached its own end counts; partial output is never returned. Bytes after
    // that end, such as the line break before "endstream", play no part.
    return status == Z_STREAM_END ? out : QByteArray();
}

} // namespace

// Finds the JSON inside a finished report: first as the script element of a page, then as the
// attachment of a PDF. Throws when there is neither, or when one is there but cannot be read.
QByteArray ReportBlockOf(const QByteArray &report)
{
    const QByteArray open = QByteArray("<script type=\"application/json\" id=\"") + kReportBlockId + "\">";
    const qsizetype at = report.indexOf(open);
    if (at >= 0) {
        const qsizetype from = at + open.size();
        // The first closing tag ends the block, since a '<' inside its strings is written escaped.
        const qsizetype end = report.indexOf("</script>", from);
        if (end < 0)
            throw ReportError(QStringLiteral("Блок данных отчёта не закрыт").toUtf8().toStdString());
        return report.mid(from, end - from);
    }
    // A PDF: the attached file's stream, which its embedded-file entry names by number.
    const qsizetype named = report.startsWith("%PDF") ? report.indexOf("(datview-report.json)") : -1;
    // Works on the raw bytes by searching for text, not by parsing PDF in general. It depends on
    // the layout in which the Qt writer puts the file entry, the object header and the stream.
    if (named >= 0) {
        const auto unreadable = [] {
            return ReportError(QStringLiteral("Вложение отчёта не читается").toUtf8().toStdString());
        };
        const qsizetype ef = report.indexOf("/EF <</F ", named);
        if (ef < 0)
            throw unreadable();
        bool ok = false;
        // The searched text is 9 characters long, so the object number starts right after it: from
        // "/EF <</F 12 0 R" the first word is 12, and the header looked for is "12 0 obj". The
        // line break put before it keeps object 112 from matching.
        const qlonglong object = report.mid(ef + 9, 20).split(' ').value(0).toLongLong(&ok);
        const QByteArray header = "\n" + QByteArray::number(object) + " 0 obj";
        const qsizetype at = ok ? report.indexOf(header) : -1;
        const qsizetype stream = at < 0 ? -1 : report.indexOf("stream", at + header.size());
        if (stream < 0)
            throw unreadable();
        // Skips the 6 letters of "stream" and the line break after it, which may be CR LF or LF
        // alone.
        qsizetype data = stream + 6;
        if (data < report.size() && report.at(data) == '\r')
            ++data;
        if (data < report.size() && report.at(data) == '\n')
            ++data;
        const qsizetype end = report.indexOf("endstream", data);
        if (end < 0)
            throw unreadable();
        const QByteArray raw = report.mid(data, end - data);
        // The filter is looked for only in the object's dictionary, between its header and the
        // stream. Without one, the bytes are the JSON itself, apart from a line break that
        // precedes "endstream".
        if (!report.mid(at, stream - at).contains("/FlateDecode"))
            return raw.endsWith('\n') ? raw.chopped(1) : raw;
        const QByteArray inflated = Inflate(raw); // stops at the stream's own end
        if (inflated.isEmpty())
            throw unreadable();
        return inflated;
    }
    throw ReportError(QStringLiteral("В файле нет машиночитаемого блока отчёта").toUtf8().toStdString());
}

// Has two ways to report trouble. A difference between report and archive, or a cancellation,
// gives a result with passed false and a message; a report that cannot be opened or whose block is
// missing or malformed throws ReportError. The first difference ends the check.
ReportVerifyResult VerifyCaseReport(const QString &reportPath, const archive::Archive &archive,
                                    const ReportProgress &progress)
{
    QFile file(reportPath);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportError(("Cannot open file " + reportPath).toUtf8().toStdString());
    // Compared before reading, as the whole file is held in memory. The limit is 2147483648 bytes,
    // and a file of exactly that size still passes.
    if (file.size() > (1LL << 31))
        throw ReportError(QStringLiteral("Отчёт больше 2 ГиБ").toUtf8().toStdString());
    const QByteArray report = file.readAll();
    const QByteArray block = ReportBlockOf(report);
    ReportVerifyResult result;
    // Sets the shared result and returns a copy, so that a check can fail in a single return
    // statement. The number of marks reached so far stays in it.
    const auto fail = [&](const QString &message) {
        result.passed = false;
        result.message = message;
        return result;
    };
    try {
        const json::Value root = json::Parse(block);
        const json::Reader reader(block);
        if (reader.String(reader.Member(root, "format")) != QStringLiteral("datview-report"))
            reader.Fail(root, QStringLiteral("это не отчёт"));
        // Every received file: its size and, when hashed, its SHA-256 against the archive's file now.
        const json::Value &received = reader.Member(root, "received");
        const std::vector<archive::PairFiles> pairs = archive.Files();
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kHashChunk));
        // Covers all files of the archive, while only files with a hash in the report are read.
        // Progress can therefore stop short of the total when the report has unhashed entries.
        std::int64_t total = 0;
        for (const archive::PairFiles &pair : pairs)
            total += pair.dataSize + pair.indexSize;
        std::int64_t done = 0;
        for (const json::Value &entry : reader.Array(reader.Member(received, "files")).items) {
            const QString name = reader.String(reader.Member(entry, "name"));
            const bool index = reader.String(reader.Member(entry, "role")) == QStringLiteral("index");
            const std::int64_t size = reader.Integer(reader.Member(entry, "size"), 0, INT64_MAX);
            const json::Value &sha = reader.Member(entry, "sha256");
            std::optional<std::size_t> pair;
            // The role decides whether the data or the index file of each pair is compared.
            // Folders are ignored on both sides, so a copy of the archive in another place can be
            // checked.
            for (std::size_t p = 0; p < pairs.size(); ++p) {
                const QString own =
                    QFileInfo(QFile::decodeName((index ? pairs[p].indexFile : pairs[p].dataFile).c_str()))
                        .fileName();
                if (own == name)
                    pair = p;
            }
            if (!pair)
                return fail(QStringLiteral("Файла ") + name + QStringLiteral(" нет в проверяемой записи"));
            // The report was made without hashing, so there is nothing to compare the file's
            // content with.
            if (sha.type == json::Value::Type::Null)
                continue;
            const QString expected = reader.Sha256(sha);
            // A new hasher for each entry, so an entry's digest starts from nothing.
            Sha256 hasher;
            std::int64_t offset = 0;
            for (;;) {
                const std::int64_t got = archive.FileBytes(*pair, index, offset, chunk.data(), kHashChunk);
                if (got < 0)
                    return fail(QStringLiteral("Файл ") + name + QStringLiteral(" не читается"));
                if (got == 0)
                    break;
                hasher.Update(chunk.data(), static_cast<std::size_t>(got));
                offset += got;
                done += got;
                if (progress && !progress(done, total))
                    return fail(QStringLiteral("Проверка прервана"));
            }
            // The size compared is the number of bytes really read. It is tested before the hash
            // because a different length would change the hash as well, and this message says more
            // about the cause.
            if (offset != size)
                return fail(QStringLiteral("Размер файла ") + name + QStringLiteral(" другой: ") +
                            QString::number(offset) + QStringLiteral(" вместо ") + QString::number(size));
            if (QString::fromStdString(HexOf(hasher.Finish())) != expected)
                return fail(QStringLiteral("SHA-256 файла ") + name + QStringLiteral(" не совпадает"));
        }
        // Every mark: the frame in the archive and the one embedded are the marked bytes.
        const json::Value &list = reader.Array(reader.Member(root, "marks"));
        for (const json::Value &entry : list.items) {
            // Counted before its checks, so a failing result includes the mark that failed.
            ++result.marks;
            const QString title = reader.String(reader.Member(entry, "title"));
            const bool point = reader.String(reader.Member(entry, "kind")) == QStringLiteral("point");
            const json::Value &images = reader.Object(reader.Member(entry, "images"));
            // The same word names the frame's object in the mark and its entry under "images". A
            // point has one frame, and any other kind is taken as a stretch with two.
            for (const char *role :
                 point ? std::vector<const char *>{"frame"} : std::vector<const char *>{"first", "last"}) {
                const json::Value &frameValue = reader.Member(entry, role);
                reader.OnlyMembers(frameValue, {"pair", "pairRecord", "record", "datOffset", "frameSize",
                                                "frameTime", "time", "input", "system", "sha256"});
                const QString pairFile = reader.String(reader.Member(frameValue, "pair"));
                const std::int64_t pairRecord =
                    reader.Integer(reader.Member(frameValue, "pairRecord"), 0, INT64_MAX);
                // The whole signed range is allowed, since the value is only compared with the
                // record's own and never used as a position to read from.
                const std::int64_t datOffset =
                    reader.Integer(reader.Member(frameValue, "datOffset"), INT64_MIN, INT64_MAX);
                const std::int64_t frameSize =
                    reader.Integer(reader.Member(frameValue, "frameSize"), INT32_MIN, INT32_MAX);
                const QString sha = reader.Sha256(reader.Member(frameValue, "sha256"));
                const QString which = QStringLiteral("Отметка «") + title + QStringLiteral("»");
                // The same lookup as when the report was made, by pair file and number in the
                // pair.
                const std::optional<std::int64_t> i = RecordOf(archive, pairFile, pairRecord);
                if (!i)
                    return fail(which + QStringLiteral(": записи ") + QString::number(pairRecord) +
                                QStringLiteral(" пары ") + pairFile + QStringLiteral(" нет в архиве"));
                archive::IndexRecord record;
                archive.Record(*i, record);
                archive::FrameBuffer bytes;
                try {
                    archive.Frame(*i, record, bytes);
                } catch (const std::exception &) {
                    return fail(which + QStringLiteral(": кадр записи ") + QString::number(pairRecord) +
                                QStringLiteral(" не читается"));
                }
                const QByteArray recorded(reinterpret_cast<const char *>(bytes.data()),
                                          static_cast<qsizetype>(bytes.size()));
                // The same three comparisons as in FindFrame. The archive is judged against the
                // mark before the embedded picture is, so a failure here concerns the archive and
                // one further down the report.
                if (record.DatOffset() != datOffset || record.FrameSize() != frameSize ||
                    QString::fromLatin1(
                        QCryptographicHash::hash(recorded, QCryptographicHash::Sha256).toHex()) != sha)
                    return fail(which + QStringLiteral(": кадр записи ") + QString::number(pairRecord) +
                                QStringLiteral(" в архиве не совпадает с отмеченным"));
                const json::Value *image = reader.OptionalMember(images, role);
                if (image == nullptr || image->type == json::Value::Type::Null)
                    continue; // a report of a mark that did not match embeds no frame
                // The closing quote is part of the search, so that only the complete id matches.
                // For the first frame of a second mark the text is <img id="mark-2-first".
                const QByteArray tag = "<img id=\"" + reader.String(*image).toUtf8() + "\"";
                const qsizetype at = report.indexOf(tag);
                if (at < 0) {
                    if (report.startsWith("%PDF"))
                        continue; // a PDF draws its frames; their bytes are the archive's, checked above
                    return fail(which + QStringLiteral(": встроенного кадра нет"));
                }
                const QByteArray source = "src=\"data:image/jpeg;base64,";
                // Searched from the tag found above onwards, so the source belongs to this
                // picture. Base64 text contains no quotation mark, so the next one ends it.
                const qsizetype from = report.indexOf(source, at);
                const qsizetype end = from < 0 ? -1 : report.indexOf('"', from + source.size());
                if (from < 0 || end < 0)
                    return fail(which + QStringLiteral(": встроенный кадр не читается"));
                // Strict decoding: by default Qt skips characters that are not base64, and altered
                // text could then still give the marked bytes.
                const auto decoded = QByteArray::fromBase64Encoding(
                    report.mid(from + source.size(), end - from - source.size()),
                    QByteArray::AbortOnBase64DecodingErrors);
                // The archive's frame was already found equal to this hash, so passing here means
                // that mark, archive and page all have the same bytes.
                if (!decoded ||
                    QString::fromLatin1(
                        QCryptographicHash::hash(*decoded, QCryptographicHash::Sha256).toHex()) != sha)
                    return fail(which + QStringLiteral(": встроенный кадр не совпадает с отмеченным"));
            }
        }
    } catch (const json::JsonError &error) {
        // Also covers members that are absent or of the wrong type, which the reader reports the
        // same way as a syntax error. The caller thus has one exception type to handle for a bad
        // block.
        throw ReportError((QStringLiteral("Блок данных отчёта: ") + QString::fromUtf8(error.what()))
                              .toUtf8()
                              .toStdString());
    }
    // Reached only when no file and no mark has failed. A report without marks passes with a count
    // of 0.
    result.passed = true;
    result.message = QStringLiteral("Проверка пройдена: отметок %1.").arg(result.marks);
    return result;
}
