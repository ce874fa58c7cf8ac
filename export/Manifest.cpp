#include "export/Manifest.h"

#include "export/ExportNames.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

constexpr std::string_view kTitle =
    "# datview export manifest: SHA-256 of every frame exported, byte for byte as stored";
constexpr std::string_view kColumns =
    "kind\trecord\tDatOffset\tFrameSize\ttime\tinput\tsystem\tsha256\tfile\tnote";
constexpr std::size_t kColumnCount = 10;
constexpr std::size_t kReadBlock = 256 * 1024;

const char *FormatName(ManifestFormat format)
{
    switch (format) {
    case ManifestFormat::Matroska: return "Matroska video, Motion-JPEG";
    case ManifestFormat::Avi: return "AVI video, Motion-JPEG";
    case ManifestFormat::JpegFolder: return "JPEG files";
    }
    return "";
}

// Tabs and line breaks in a field would break the columns.
std::string Escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

bool Unescaped(std::string_view text, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\t')
            return false; // the writer never leaves one bare
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Decimal digits with an optional '-', no spaces or '+', within T's range.
template <typename T> bool Integer(std::string_view text, T &value)
{
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0') ||
        (text.size() > 2 && text[0] == '-' && text[1] == '0') || text == "-0")
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A time exactly as the writer puts it (any year the calendar has), or "invalid".
bool TimeField(std::string_view text)
{
    return text == "invalid" || KeyOfIsoTime(text).has_value();
}

bool Sha256Field(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// A file name in the export's own folder: never a path that leads elsewhere.
bool FileNameField(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// "<name>\t<size> bytes".
bool FileAndSize(std::string_view value, std::string &name, std::int64_t &size)
{
    const std::size_t tab = value.rfind('\t');
    if (tab == std::string_view::npos)
        return false;
    std::string_view sizeText = value.substr(tab + 1);
    constexpr std::string_view kBytes = " bytes";
    if (sizeText.size() <= kBytes.size() || sizeText.substr(sizeText.size() - kBytes.size()) != kBytes)
        return false;
    sizeText.remove_suffix(kBytes.size());
    return Unescaped(value.substr(0, tab), name) && !name.empty() && Integer(sizeText, size) && size >= 0;
}

} // namespace

std::string ManifestHeaderText(const ManifestHeader &header)
{
    std::string text(kTitle);
    text += '\n';
    text +=
        "# data file\t" + Escaped(header.dataFile) + '\t' + std::to_string(header.dataFileSize) + " bytes\n";
    text += "# index file\t" + Escaped(header.indexFile) + '\t' + std::to_string(header.indexFileSize) +
            " bytes\n";
    for (std::size_t p = 0; p < header.pairs.size(); ++p) {
        const ManifestPair &pair = header.pairs[p];
        const std::string number = std::to_string(p + 1);
        text += "# pair " + number + " data file\t" + Escaped(pair.dataFile) + '\t' +
                std::to_string(pair.dataFileSize) + " bytes\n";
        text += "# pair " + number + " index file\t" + Escaped(pair.indexFile) + '\t' +
                std::to_string(pair.indexFileSize) + " bytes\n";
    }
    text += "# exported at\t" + Escaped(header.exportedAt) + '\n';
    text += "# from\t" + Escaped(header.from) + '\n';
    text += "# to\t" + Escaped(header.to) + '\n';
    text += "# input\t" + Escaped(header.input) + '\n';
    text += std::string("# format\t") + FormatName(header.format) + '\n';
    text += kColumns;
    text += '\n';
    return text;
}

std::string ManifestLineText(const ManifestEntry &entry)
{
    std::string line;
    if (entry.kind == ManifestKind::Video) {
        line = "video\t\t\t\t\t\t\t" + entry.sha256 + '\t' + Escaped(entry.file) + '\t';
    } else {
        const std::string record = entry.pair > 0
                                       ? std::to_string(entry.pair) + ':' + std::to_string(entry.record)
                                       : std::to_string(entry.record);
        line = (entry.kind == ManifestKind::Frame ? "frame\t" : "skipped\t") + record + '\t' +
               std::to_string(entry.datOffset) + '\t' + std::to_string(entry.frameSize) + '\t' + entry.time +
               '\t' + std::to_string(entry.input) + '\t' + std::to_string(entry.system) + '\t' +
               entry.sha256 + '\t' + Escaped(entry.file) + '\t' + Escaped(entry.note);
    }
    return line + '\n';
}

ManifestEntry ParseManifestEntry(std::string_view line)
{
    const std::vector<std::string_view> f = Split(line);
    if (f.size() != kColumnCount)
        throw ManifestError("not " + std::to_string(kColumnCount) + " tab-separated columns");
    ManifestEntry entry;
    if (f[0] == "video") {
        entry.kind = ManifestKind::Video;
        for (std::size_t i = 1; i <= 6; ++i) {
            if (!f[i].empty())
                throw ManifestError("a video line with record fields");
        }
        if (!Sha256Field(f[7]))
            throw ManifestError("not a SHA-256 in lowercase hex");
        if (!Unescaped(f[8], entry.file) || !FileNameField(entry.file))
            throw ManifestError("not a file name");
        if (!f[9].empty())
            throw ManifestError("a video line with a note");
        entry.sha256 = f[7];
        return entry;
    }
    if (f[0] == "frame")
        entry.kind = ManifestKind::Frame;
    else if (f[0] == "skipped")
        entry.kind = ManifestKind::Skipped;
    else
        throw ManifestError("unknown kind of line");
    std::string_view record = f[1];
    if (const std::size_t colon = record.find(':'); colon != std::string_view::npos) {
        if (!Integer(record.substr(0, colon), entry.pair) || entry.pair < 1)
            throw ManifestError("not a pair number");
        record = record.substr(colon + 1);
    }
    if (!Integer(record, entry.record) || entry.record < 0)
        throw ManifestError("not a record number");
    if (!Integer(f[2], entry.datOffset))
        throw ManifestError("not a DatOffset");
    if (!Integer(f[3], entry.frameSize))
        throw ManifestError("not a FrameSize");
    if (!TimeField(f[4]))
        throw ManifestError("not a time");
    entry.time = f[4];
    if (!Integer(f[5], entry.input) || !Integer(f[6], entry.system))
        throw ManifestError("not an input and system");
    if (!Unescaped(f[9], entry.note))
        throw ManifestError("a bad escape in the note");
    if (entry.kind == ManifestKind::Skipped) {
        if (!f[7].empty() || !f[8].empty() || entry.note.empty())
            throw ManifestError("a skipped line with a hash or file, or without its reason");
        return entry;
    }
    if (entry.frameSize < 0 || entry.datOffset < 0)
        throw ManifestError("an exported frame outside the data file");
    if (!Sha256Field(f[7]))
        throw ManifestError("not a SHA-256 in lowercase hex");
    entry.sha256 = f[7];
    if (!Unescaped(f[8], entry.file) || (!entry.file.empty() && !FileNameField(entry.file)))
        throw ManifestError("not a file name");
    return entry;
}

ManifestReader::ManifestReader(int fd) : fd_(fd), buffer_(kMaxManifestLine + kReadBlock)
{
    std::string line;
    const auto expect = [&](std::string_view key) {
        if (!ReadLine(line))
            Refuse("the header ends early");
        const std::string prefix = "# " + std::string(key) + '\t';
        if (line.compare(0, prefix.size(), prefix) != 0)
            Refuse("\"# " + std::string(key) + "\" expected");
        return std::string_view(line).substr(prefix.size());
    };
    if (!ReadLine(line) || line != kTitle)
        Refuse("not a datview export manifest");
    if (!FileAndSize(expect("data file"), header_.dataFile, header_.dataFileSize))
        Refuse("not a file name and size");
    if (!FileAndSize(expect("index file"), header_.indexFile, header_.indexFileSize))
        Refuse("not a file name and size");
    // The pairs of a recording, numbered from 1 without a gap; then "exported at".
    if (!ReadLine(line))
        Refuse("the header ends early");
    for (std::size_t p = 1;; ++p) {
        const std::string data = "# pair " + std::to_string(p) + " data file\t";
        if (line.compare(0, data.size(), data) != 0)
            break;
        ManifestPair pair;
        if (!FileAndSize(std::string_view(line).substr(data.size()), pair.dataFile, pair.dataFileSize))
            Refuse("not a file name and size");
        const std::string index = "# pair " + std::to_string(p) + " index file\t";
        if (!ReadLine(line) || line.compare(0, index.size(), index) != 0)
            Refuse("\"" + index.substr(0, index.size() - 1) + "\" expected");
        if (!FileAndSize(std::string_view(line).substr(index.size()), pair.indexFile, pair.indexFileSize))
            Refuse("not a file name and size");
        header_.pairs.push_back(std::move(pair));
        if (!ReadLine(line))
            Refuse("the header ends early");
    }
    if (header_.pairs.size() == 1)
        Refuse("a list of one pair");
    if (!header_.pairs.empty() && (header_.pairs.front().dataFile != header_.dataFile ||
                                   header_.pairs.front().dataFileSize != header_.dataFileSize ||
                                   header_.pairs.front().indexFile != header_.indexFile ||
                                   header_.pairs.front().indexFileSize != header_.indexFileSize))
        Refuse("the first pair is not the data and index file above");
    const std::string exported = "# exported at\t";
    if (line.compare(0, exported.size(), exported) != 0)
        Refuse("\"# exported at\" expected");
    if (!Unescaped(std::string_view(line).substr(exported.size()), header_.exportedAt))
        Refuse("a bad escape");
    for (const auto &[key, value] : {std::pair{"from", &header_.from}, std::pair{"to", &header_.to},
                                     std::pair{"input", &header_.input}}) {
        if (!Unescaped(expect(key), *value))
            Refuse("a bad escape");
    }
    const std::string_view format = expect("format");
    bool known = false;
    for (ManifestFormat candidate :
         {ManifestFormat::Matroska, ManifestFormat::Avi, ManifestFormat::JpegFolder}) {
        if (format == FormatName(candidate)) {
            header_.format = candidate;
            known = true;
        }
    }
    if (!known)
        Refuse("an unknown format");
    if (!ReadLine(line) || line != kColumns)
        Refuse("the line naming the columns expected");
}

bool ManifestReader::Next(ManifestEntry &entry)
{
    std::string line;
    if (!ReadLine(line)) {
        if (header_.format != ManifestFormat::JpegFolder && !videoSeen_)
            Refuse("the video line is missing");
        return false;
    }
    if (videoSeen_)
        Refuse("a line after the video line");
    try {
        entry = ParseManifestEntry(line);
    } catch (const ManifestError &e) {
        Refuse(e.what());
    }
    const bool folder = header_.format == ManifestFormat::JpegFolder;
    if (entry.kind == ManifestKind::Video) {
        if (folder)
            Refuse("a video line in a folder's manifest");
        videoSeen_ = true;
        return true;
    }
    if (header_.pairs.empty()
            ? entry.pair != 0
            : entry.pair < 1 || entry.pair > static_cast<std::int64_t>(header_.pairs.size()))
        Refuse(header_.pairs.empty() ? "a pair number in a manifest of one pair"
                                     : "a pair the header does not list");
    if (entry.pair < lastPair_ || (entry.pair == lastPair_ && entry.record <= lastRecord_))
        Refuse("records out of order: record " + std::to_string(entry.record) + " after record " +
               std::to_string(lastRecord_) + " on line " + std::to_string(lastRecordLine_));
    if (entry.pair != lastPair_)
        lastRecord_ = -1;
    lastPair_ = entry.pair;
    lastRecord_ = entry.record;
    lastRecordLine_ = lineNumber_;
    if (entry.kind == ManifestKind::Frame && folder == entry.file.empty())
        Refuse(folder ? "a frame without its file" : "a video frame with a file name");
    return true;
}

bool ManifestReader::ReadLine(std::string &line)
{
    for (;;) {
        const char *start = buffer_.data() + begin_;
        const auto *newline = static_cast<const char *>(std::memchr(start, '\n', end_ - begin_));
        if (newline != nullptr) {
            line.assign(start, static_cast<std::size_t>(newline - start));
            begin_ += line.size() + 1;
            ++lineNumber_;
            if (line.find('\r') != std::string::npos)
                Refuse("a carriage return in the line");
            return true;
        }
        if (end_ - begin_ > kMaxManifestLine)
            Refuse("a line longer than " + std::to_string(kMaxManifestLine) + " bytes");
        if (eof_) {
            if (end_ != begin_) {
                ++lineNumber_;
                Refuse("the last line has no line break");
            }
            if (digest_.empty())
                digest_ = HexOf(hasher_.Finish());
            return false;
        }
        // Moves the unread part to the front and reads more after it.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Stream read error");
        if (n == 0)
            eof_ = true;
        hasher_.Update(buffer_.data() + end_, static_cast<std::size_t>(n));
        end_ += static_cast<std::size_t>(n);
    }
}

bool TextLines::Next(std::string &line)
{
    for (;;) {
        const std::size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            line = buffer_.substr(0, newline + 1);
            buffer_.erase(0, newline + 1);
            return true;
        }
        if (eof_ || buffer_.size() > maxLine_) {
            line.swap(buffer_);
            buffer_.clear();
            eof_ = true;
            return !line.empty();
        }
        char block[16384];
        const ssize_t n = ::read(fd_, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Stream read error");
        if (n == 0)
            eof_ = true;
        buffer_.append(block, static_cast<std::size_t>(n));
    }
}

void ManifestReader::Refuse(const std::string &why) const
{
    throw ManifestError("line " + std::to_string(lineNumber_) + ": " + why);
}
