#pragma once
// The export manifest's text: the one place that writes it and reads it back,
// a whole line at a time. UTF-8, tab-separated, hashes in lowercase hex:
//   a header of "# key<TAB>value" lines and a line naming the columns;
//   "frame" lines, one per exported frame, and "skipped" lines, in index order;
//   for a video, a last "video" line with the whole file's SHA-256.
// A manifest comes from outside when it is verified, so the reader refuses
// anything that is not exactly of this form, with the line it stopped at.
#include "export/Sha256.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum class ManifestFormat { Matroska, Avi, JpegFolder };

struct ManifestPair {
    std::string dataFile; // file names only
    std::int64_t dataFileSize = 0;
    std::string indexFile;
    std::int64_t indexFileSize = 0;
};

struct ManifestHeader {
    std::string dataFile; // file name only
    std::int64_t dataFileSize = 0;
    std::string indexFile;
    std::int64_t indexFileSize = 0;
    // A stretch of a recording of several pairs: every pair it draws on, in
    // order, as "# pair N data file" and "# pair N index file" lines after the
    // two above (which name the first). Empty for one pair: no such lines.
    std::vector<ManifestPair> pairs;
    std::string exportedAt; // as written: for the reader of the file
    std::string from;
    std::string to;
    std::string input;
    ManifestFormat format = ManifestFormat::Matroska;
};

enum class ManifestKind { Frame, Skipped, Video };

struct ManifestEntry {
    ManifestKind kind = ManifestKind::Frame;
    // Frame and Skipped: the index record as stored.
    std::int64_t record = 0; // with several pairs, within its pair's index
    std::int64_t pair = 0;   // with several pairs, its place in the header's list, from 1 ("2:17"); else 0
    std::int64_t datOffset = 0;
    std::int32_t frameSize = 0;
    std::string time; // IsoTimeOfKey's "yyyy-MM-ddTHH:mm:ss.zzz", or "invalid" for a stamp with no time
    std::int32_t input = 0;
    std::int32_t system = 0;
    std::string sha256; // Frame, Video: 64 lowercase hex digits
    std::string file;   // Frame in a folder, Video: a file name, never a path
    std::string note;   // Frame: why its time was replaced; Skipped: the reason
};

// A malformed manifest; what() names the line, in UTF-8.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxManifestLine = 64 * 1024;

std::string ManifestHeaderText(const ManifestHeader &header);
std::string ManifestLineText(const ManifestEntry &entry);

// Parses one line (without its '\n'). Throws ManifestError.
ManifestEntry ParseManifestEntry(std::string_view line);

// The lines of a text file the export wrote beside the manifest (SHA256SUMS),
// each with its '\n'; a last line without one, or one longer than maxLine, is
// handed over as it is. Throws std::runtime_error when the file cannot be read.
class TextLines {
public:
    TextLines(int fd, std::size_t maxLine) : fd_(fd), maxLine_(maxLine) {}
    bool Next(std::string &line);

private:
    int fd_;
    std::size_t maxLine_;
    std::string buffer_;
    bool eof_ = false;
};

// Reads a manifest from an open descriptor, hashing every byte it reads, so
// the digest is that of the file as read, whatever happens to it meanwhile.
class ManifestReader {
public:
    // Reads and checks the header. Throws ManifestError, or std::runtime_error
    // when the file cannot be read.
    explicit ManifestReader(int fd);
    const ManifestHeader &Header() const { return header_; }
    // The next frame, skipped or video line; false at the end. A video
    // manifest must end with exactly one video line; records only increase.
    // Throws ManifestError.
    bool Next(ManifestEntry &entry);
    // The SHA-256 of every byte of the file; valid once Next has returned false.
    const std::string &Sha256Hex() const { return digest_; }

private:
    bool ReadLine(std::string &line);
    [[noreturn]] void Refuse(const std::string &why) const;

    int fd_;
    Sha256 hasher_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    std::int64_t lineNumber_ = 0;
    ManifestHeader header_;
    std::int64_t lastRecord_ = -1;
    std::int64_t lastPair_ = 0;
    std::int64_t lastRecordLine_ = 0;
    bool videoSeen_ = false;
    std::string digest_;
};
