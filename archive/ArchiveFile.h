#pragma once
// Reading the two archive files. Files are opened read-only and locked
// exclusively, so no other program can change them while they are shown;
// nothing here ever writes. Positions are 64-bit throughout.
#include "archive/FrameBuffer.h"
#include "archive/IndexRecord.h"

#include <cstdint>
#include <string>
#include <utility>

namespace archive {

// An open, exclusively locked, read-only file. Closing unlocks it.
class ArchiveFile {
public:
    ArchiveFile() = default;
    ~ArchiveFile();
    ArchiveFile(ArchiveFile &&other) noexcept;
    ArchiveFile &operator=(ArchiveFile &&other) noexcept;
    ArchiveFile(const ArchiveFile &) = delete;
    ArchiveFile &operator=(const ArchiveFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string &name() const { return name_; }
    // Current size in bytes, asked of the system at each call; 0 when closed.
    std::int64_t size() const;
    void close() noexcept;

private:
    friend ArchiveFile OpenArchiveFile(const std::string &name);
    ArchiveFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_ = -1;
    std::string name_;
};

// Throws ArchiveError("Cannot open file <name>") on any failure.
ArchiveFile OpenArchiveFile(const std::string &name);

// Whole records in the index file, from its current size.
std::int64_t RecordCount(const ArchiveFile &indexFile);

// Reads the 51 bytes of record i into record. Bytes the read does not deliver
// keep their earlier values; a negative i reads nothing. Never throws.
void ReadIndexRecord(const ArchiveFile &indexFile, std::int64_t i, IndexRecord &record);

// Reads records [first, first + count) into dest (count * kRecordSize bytes)
// in as few reads as the system allows; returns how many whole records arrived.
std::int64_t ReadIndexRecords(const ArchiveFile &indexFile, std::int64_t first, std::int64_t count,
                              std::uint8_t *dest);

// Fills buffer with the frame the record names. Throws ArchiveError with
// "Out of memory while expanding memory stream" for a negative FrameSize and
// "Stream read error" for a frame not wholly inside the data file or a failed read.
void ReadFrame(const ArchiveFile &dataFile, const IndexRecord &record, FrameBuffer &buffer);

// Reads up to size bytes from offset, as many as the file holds there; -1 when the read fails.
std::int64_t ReadFileBytes(const ArchiveFile &file, std::int64_t offset, std::uint8_t *dest,
                           std::int64_t size);

} // namespace archive
