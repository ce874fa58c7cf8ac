// ReadFrame: the bytes a record names, the errors for records that name no
// readable frame, and reuse of the frame buffer.
#include "archive/ArchiveFile.h"
#include "tests/archive/ArchiveTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include <sys/stat.h>

using namespace archive;
using namespace archtest;

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

IndexRecord Frame(std::int64_t offset, std::int32_t size)
{
    return MakeRecord({offset, size, 38051.5, 1, 1, 0x33});
}

Bytes Contents(const FrameBuffer &buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

class ReadFrameTest : public ::testing::Test {
protected:
    static constexpr std::size_t kDataSize = 1000;

    void SetUp() override
    {
        WriteFile(path, data);
        file = OpenArchiveFile(path);
    }
    Bytes slice(std::int64_t from, std::int32_t count) const
    {
        return Bytes(data.begin() + from, data.begin() + from + count);
    }

    TempDir dir;
    std::string path = dir.file("a.dat");
    Bytes data = Pattern(kDataSize, 11);
    ArchiveFile file;
};

// One buffer through the whole table: every frame must be exactly its own bytes,
// whatever the buffer held before (larger, smaller, overlapping, the same range).
TEST_F(ReadFrameTest, ReadsExactlyTheNamedBytes)
{
    struct Case {
        const char *name;
        std::int64_t offset;
        std::int32_t size;
    };
    const Case cases[] = {
        {"whole file", 0, 1000},
        {"inside", 123, 77},
        {"ends exactly at the end of the file", 990, 10},
        {"one byte", 500, 1},
        {"last byte", 999, 1},
        {"overlaps the next", 100, 200},
        {"overlaps the previous", 150, 200},
        {"same range again", 100, 200},
        {"first byte", 0, 1},
    };
    FrameBuffer buffer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadFrame(file, Frame(c.offset, c.size), buffer);
        EXPECT_EQ(Contents(buffer), slice(c.offset, c.size));
    }
}

TEST_F(ReadFrameTest, ZeroSizeGivesAnEmptyBuffer)
{
    FrameBuffer buffer;
    for (std::int64_t offset : {0, 500, 1000}) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset);
        ReadFrame(file, Frame(0, 16), buffer);
        ReadFrame(file, Frame(offset, 0), buffer);
        EXPECT_EQ(buffer.size(), 0u);
    }
}

// A damaged record must fail before the buffer is sized, so it neither allocates
// nor disturbs the buffer, and the file stays usable for the next record.
TEST_F(ReadFrameTest, RecordsNamingNoReadableFrameFailWithoutTouchingTheBuffer)
{
    struct Case {
        const char *name;
        std::int64_t offset;
        std::int32_t size;
        const char *text;
    };
    const Case cases[] = {
        {"one byte past the end", 991, 10, kStreamReadError},
        {"starts at the end", 1000, 1, kStreamReadError},
        {"starts far beyond the end", 5000, 1, kStreamReadError},
        {"low 32 bits of the offset inside the file", (std::int64_t{1} << 32) + 10, 5, kStreamReadError},
        {"huge frame on a small file", 0, 2'000'000'000, kStreamReadError},
        {"largest frame", 1, kInt32Max, kStreamReadError},
        {"offset -1", -1, 5, kStreamReadError},
        {"offset -1 reaching into the file", -1, 2, kStreamReadError},
        {"smallest offset", kInt64Min, 1, kStreamReadError},
        {"end overflows", kInt64Max - 2, 10, kStreamReadError},
        {"largest offset and frame", kInt64Max, kInt32Max, kStreamReadError},
        {"size -1", 0, -1, kOutOfMemoryExpanding},
        {"smallest size", 0, kInt32Min, kOutOfMemoryExpanding},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameBuffer buffer;
        ReadFrame(file, Frame(0, 16), buffer);
        const std::uint8_t *before = buffer.data();
        const std::size_t capacity = buffer.capacity();

        EXPECT_TRUE(ThrowsArchiveError([&] { ReadFrame(file, Frame(c.offset, c.size), buffer); }, c.text));
        EXPECT_EQ(buffer.capacity(), capacity);
        EXPECT_EQ(buffer.data(), before);
        EXPECT_EQ(Contents(buffer), slice(0, 16));

        ReadFrame(file, Frame(40, 8), buffer);
        EXPECT_EQ(Contents(buffer), slice(40, 8));
    }
}

// Steady playback must not allocate: a frame no larger than one before reuses the memory.
TEST_F(ReadFrameTest, KeepsItsMemoryBetweenFrames)
{
    FrameBuffer buffer;
    ReadFrame(file, Frame(0, 300), buffer);
    const std::uint8_t *memory = buffer.data();
    const std::size_t capacity = buffer.capacity();

    ReadFrame(file, Frame(600, 100), buffer);
    EXPECT_EQ(buffer.data(), memory);
    EXPECT_EQ(buffer.capacity(), capacity);
    EXPECT_EQ(Contents(buffer), slice(600, 100));

    ReadFrame(file, Frame(300, 300), buffer);
    EXPECT_EQ(buffer.data(), memory);
    EXPECT_EQ(Contents(buffer), slice(300, 300));
}

// The viewer only reads: after every kind of read, success or error, both files
// keep their bytes and their modification times.
TEST(ReadOnlyTest, ReadingLeavesBothFilesUntouched)
{
    TempDir dir;
    const std::string datPath = dir.file("a.dat");
    const std::string indPath = dir.file("a.IND");
    WriteFile(datPath, Pattern(400, 3));
    Bytes index;
    for (const RecordFields &f : {RecordFields{0, 100}, RecordFields{100, 300}, RecordFields{350, 100},
                                  RecordFields{-1, 10}, RecordFields{0, -5}, RecordFields{400, 0}}) {
        const auto image = EncodeRecord(f);
        index.insert(index.end(), image.begin(), image.end());
    }
    index.resize(index.size() + 30, 0x77); // a partial record at the end
    WriteFile(indPath, index);
    // An old time, so any write would visibly move it.
    const struct timespec old[2] = {{1078495629, 123456789}, {1078495629, 123456789}};
    for (const std::string &p : {datPath, indPath})
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    const FileSnapshot datBefore = Snapshot(datPath);
    const FileSnapshot indBefore = Snapshot(indPath);

    {
        const ArchiveFile dat = OpenArchiveFile(datPath);
        const ArchiveFile ind = OpenArchiveFile(indPath);
        FrameBuffer buffer;
        IndexRecord record;
        for (std::int64_t i = -1; i <= RecordCount(ind); ++i) {
            ReadIndexRecord(ind, i, record);
            try {
                ReadFrame(dat, record, buffer);
            } catch (const ArchiveError &) {
                // damaged records are part of the exercise
            }
        }
    }

    for (const auto &[path, before] : {std::pair{datPath, &datBefore}, std::pair{indPath, &indBefore}}) {
        SCOPED_TRACE(path);
        const FileSnapshot after = Snapshot(path);
        EXPECT_EQ(after.content, before->content);
        EXPECT_EQ(after.mtime.tv_sec, before->mtime.tv_sec);
        EXPECT_EQ(after.mtime.tv_nsec, before->mtime.tv_nsec);
    }
}

// A read that delivers fewer bytes than the file's size promised must fail, not
// hand on a half-filled buffer. Sysfs files claim 4096 bytes and hold a few.
TEST(ReadFrameShortReadTest, FileDeliveringLessThanItsSizeFails)
{
    const std::string path = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 64 || ReadWholeFile(path).size() >= 64)
        GTEST_SKIP() << path << " does not report more than it holds here";
    const ArchiveFile file = OpenArchiveFile(path);
    FrameBuffer buffer;
    EXPECT_TRUE(ThrowsArchiveError([&] { ReadFrame(file, Frame(0, 64), buffer); }, kStreamReadError));
}

// A frame beyond 4 GiB in a sparse data file. Its offset's low 32 bits point into
// the hole, so a reader that drops the high bits gets zeros instead of the frame.
TEST(ReadFrameLargeTest, FrameBeyondFourGiB)
{
    constexpr std::int64_t offset = (std::int64_t{5} << 30) + 3;
    const Bytes frame = Pattern(777, 5);
    TempDir dir;
    const std::string datPath = dir.file("big.dat");
    const std::string indPath = dir.file("big.IND");
    WriteFile(datPath, Bytes{0xFF, 0xD8});
    SetFileSize(datPath, offset);
    WriteAt(datPath, offset, frame); // the frame ends exactly at the end of the file
    const auto image = EncodeRecord({offset, 777, 38051.5, 2, 1, 0});
    WriteFile(indPath, Bytes(image.begin(), image.end()));

    const ArchiveFile dat = OpenArchiveFile(datPath);
    const ArchiveFile ind = OpenArchiveFile(indPath);
    IndexRecord record;
    ReadIndexRecord(ind, 0, record);
    FrameBuffer buffer;
    ReadFrame(dat, record, buffer);
    EXPECT_EQ(Contents(buffer), frame);

    EXPECT_TRUE(
        ThrowsArchiveError([&] { ReadFrame(dat, Frame(offset + 1, 777), buffer); }, kStreamReadError));
}

} // namespace
