#pragma once
// The one reader of an archive's records and frames. Everything that reads an
// index or a data file does it through this interface, whether the archive is
// one pair of files or a folder of them; nothing else holds the files' descriptors
// for reading. Plain C++, no Qt.
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archive {

// Where a record's frame lies, judged from its fields and the data file's size
// without reading a byte of it.
enum class FrameVerdict {
    InFile,       // wholly inside the data file (a FrameSize of 0 included)
    Outside,      // a negative offset, or an end past the data file's end: "Stream read error"
    NegativeSize, // FrameSize below 0: "Out of memory while expanding memory stream"
};

FrameVerdict VerdictOf(std::int64_t datOffset, std::int32_t frameSize, std::int64_t dataFileSize);
inline FrameVerdict VerdictOf(const IndexRecord &record, std::int64_t dataFileSize)
{
    return VerdictOf(record.DatOffset(), record.FrameSize(), dataFileSize);
}

// Which pair a record number belongs to, and where in that pair.
struct RecordPlace {
    std::size_t pair = 0;         // the pair's place in Files()
    std::int64_t record = 0;      // the record's number within its own index file
    std::int64_t indexOffset = 0; // the record's first byte in its index file
};

// One pair of files as the archive reads them.
struct PairFiles {
    std::string dataFile; // full names
    std::string indexFile;
    std::int64_t dataSize = 0; // taken when Files() is called
    std::int64_t indexSize = 0;
    std::int64_t firstRecord = 0; // the number its first record has in the whole archive
    std::int64_t records = 0;     // whole records of its index file
};

class Archive {
public:
    virtual ~Archive() = default;

    // Whole records, from the index files' sizes taken at this call.
    virtual std::int64_t Count() const = 0;
    // Reads record i into record. Bytes the read does not deliver keep their
    // earlier values; a number outside the archive reads nothing. Never throws.
    virtual void Record(std::int64_t i, IndexRecord &record) const = 0;
    // Fills buffer with the frame that record i (read into record) names, from
    // its own pair's data file. Throws ArchiveError with "Out of memory while
    // expanding memory stream" for a negative FrameSize and "Stream read error"
    // for a frame not wholly inside the data file or a failed read.
    virtual void Frame(std::int64_t i, const IndexRecord &record, FrameBuffer &buffer) const = 0;
    // What Frame would make of record i without reading the frame; the data
    // file's size is taken at this call.
    virtual FrameVerdict Verdict(std::int64_t i, const IndexRecord &record) const = 0;
    // Reads records [first, first + count) into dest, count * kRecordSize bytes,
    // in as few reads as the files allow. Returns how many whole records arrived
    // from first on; fewer than count when the archive ends or a read fails.
    virtual std::int64_t Scan(std::int64_t first, std::int64_t count, std::uint8_t *dest) const = 0;
    // The pair and position of record i (0 <= i < Count()).
    virtual RecordPlace Place(std::int64_t i) const = 0;
    // Every pair in order, with sizes taken now.
    virtual std::vector<PairFiles> Files() const = 0;
    // The descriptors of every open file, only to tell whether a path names one
    // of them (an export must never write onto the archive). Never read through.
    virtual std::vector<int> Descriptors() const = 0;
    // Reads up to size bytes of a pair's data file (index false) or index file from
    // offset into dest, for hashing the files whole. Returns the bytes read (0 at
    // the end), or -1 when the read fails or the archive cannot read its files so.
    virtual std::int64_t FileBytes(std::size_t pair, bool index, std::int64_t offset, std::uint8_t *dest,
                                   std::int64_t size) const
    {
        (void)pair, (void)index, (void)offset, (void)dest, (void)size;
        return -1;
    }
    // Takes what the archive keeps of its files (which pairs hold which record
    // numbers) afresh; true when anything changed.
    virtual bool Refresh() = 0;
};

} // namespace archive
