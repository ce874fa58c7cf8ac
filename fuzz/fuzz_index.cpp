// Arbitrary bytes as an index file. Input layout: the first 8 bytes (little-endian)
// are the size of an imagined data file, the rest is the index file. Every record
// is read and checked against the input bytes, its frame range is resolved against
// the imagined size and against a small real data file, and the frame is read
// from that file. Any disagreement with the expected result aborts.
#include "archive/ArchiveError.h"
#include "archive/ArchiveFile.h"
#include "archive/FrameRange.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

static_assert(std::endian::native == std::endian::little, "expected values are read with memcpy");

constexpr std::int64_t kDataFileSize = 4096;

// Both files live in memory and are opened through /proc by name, as the viewer
// opens its files; nothing is left on disk when a run dies.
int MemoryFile(const char *name)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    return fd;
}

std::string PathOf(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

void Replace(int fd, const std::uint8_t *data, std::size_t size)
{
    if (::ftruncate(fd, 0) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
}

// Bytes with no short period, so a read from the wrong offset shows.
const std::array<std::uint8_t, kDataFileSize> &DataBytes()
{
    static const auto bytes = [] {
        std::array<std::uint8_t, kDataFileSize> b{};
        for (std::size_t k = 0; k < b.size(); ++k)
            b[k] = static_cast<std::uint8_t>(k * 31 + (k >> 8) + 7);
        return b;
    }();
    return bytes;
}

const archive::ArchiveFile &DataFile()
{
    static const archive::ArchiveFile file = [] {
        const int fd = MemoryFile("fuzz_data");
        Replace(fd, DataBytes().data(), DataBytes().size());
        // The reopened descriptor keeps the file alive; this one is not needed.
        archive::ArchiveFile opened = archive::OpenArchiveFile(PathOf(fd));
        ::close(fd);
        return opened;
    }();
    return file;
}

int IndexFd()
{
    static const int fd = MemoryFile("fuzz_index");
    return fd;
}

template <typename T> T Field(const archive::IndexRecord &record, std::size_t at)
{
    T value;
    std::memcpy(&value, record.Raw.data() + at, sizeof value);
    return value;
}

// What resolving a record must give, computed without the overflow the real code avoids.
struct Expected {
    const char *error = nullptr;
    std::int64_t offset = 0;
    std::int64_t size = 0;
};

Expected ExpectedRange(const archive::IndexRecord &record, std::int64_t fileSize)
{
    const auto offset = Field<std::int64_t>(record, 0);
    const auto size = Field<std::int32_t>(record, 8);
    if (size < 0)
        return {archive::kOutOfMemoryExpanding};
    if (offset < 0 || fileSize < 0 || static_cast<__int128>(offset) + size > fileSize)
        return {archive::kStreamReadError};
    return {nullptr, offset, size};
}

void CheckResolve(const archive::IndexRecord &record, std::int64_t fileSize)
{
    const Expected expected = ExpectedRange(record, fileSize);
    try {
        const archive::FrameRange range = archive::ResolveFrameRange(record, fileSize);
        if (expected.error != nullptr || range.offset != expected.offset || range.size != expected.size)
            std::abort();
    } catch (const archive::ArchiveError &e) {
        if (expected.error == nullptr || std::strcmp(e.what(), expected.error) != 0)
            std::abort();
    }
}

void CheckReadFrame(const archive::IndexRecord &record, archive::FrameBuffer &buffer)
{
    const Expected expected = ExpectedRange(record, kDataFileSize);
    try {
        archive::ReadFrame(DataFile(), record, buffer);
        if (expected.error != nullptr || buffer.size() != static_cast<std::size_t>(expected.size))
            std::abort();
        if (buffer.size() > 0 &&
            std::memcmp(buffer.data(), DataBytes().data() + expected.offset, buffer.size()) != 0)
            std::abort();
    } catch (const archive::ArchiveError &e) {
        if (expected.error == nullptr || std::strcmp(e.what(), expected.error) != 0)
            std::abort();
    }
}

void CheckFields(const archive::IndexRecord &record)
{
    const double time = record.FrameTime();
    const double expectedTime = Field<double>(record, 21);
    if (std::memcmp(&time, &expectedTime, sizeof time) != 0 || // NaN payloads too
        record.DatOffset() != Field<std::int64_t>(record, 0) ||
        record.FrameSize() != Field<std::int32_t>(record, 8) ||
        record.InputNo() != Field<std::int32_t>(record, 29) ||
        record.SystemNo() != Field<std::int32_t>(record, 33))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::int64_t imaginedSize = 0;
    if (size >= 8) {
        std::memcpy(&imaginedSize, data, 8);
        data += 8;
        size -= 8;
    }
    Replace(IndexFd(), data, size);

    archive::ArchiveFile index = archive::OpenArchiveFile(PathOf(IndexFd()));
    const std::int64_t count = archive::RecordCount(index);
    if (index.size() != static_cast<std::int64_t>(size) ||
        count != static_cast<std::int64_t>(size / archive::kRecordSize))
        std::abort();

    archive::IndexRecord record;
    record.Raw.fill(0xA5);
    archive::FrameBuffer buffer;

    // Positions that deliver nothing leave the record as it was.
    const std::int64_t nowhere[] = {-1, std::numeric_limits<std::int64_t>::min(),
                                    std::numeric_limits<std::int64_t>::max() / 51 + 1,
                                    std::numeric_limits<std::int64_t>::max(), count + 1};
    for (const std::int64_t i : nowhere) {
        const archive::IndexRecord before = record;
        archive::ReadIndexRecord(index, i, record);
        if (record.Raw != before.Raw)
            std::abort();
    }

    // Records 0..count-1 are whole; record count gets the tail bytes, if any, over
    // what the previous record left.
    for (std::int64_t i = 0; i <= count; ++i) {
        const archive::IndexRecord before = record;
        archive::ReadIndexRecord(index, i, record);
        const std::size_t from = static_cast<std::size_t>(i) * archive::kRecordSize;
        const std::size_t got = std::min(archive::kRecordSize, size - from);
        if ((got > 0 && std::memcmp(record.Raw.data(), data + from, got) != 0) ||
            std::memcmp(record.Raw.data() + got, before.Raw.data() + got, archive::kRecordSize - got) != 0)
            std::abort();
        CheckFields(record);
        CheckResolve(record, imaginedSize);
        CheckResolve(record, kDataFileSize);
        CheckReadFrame(record, buffer);
    }
    return 0;
}
