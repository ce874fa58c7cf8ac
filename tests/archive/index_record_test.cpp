// Index records: field decoding from the raw 51 bytes, RecordCount, ReadIndexRecord.
#include "archive/ArchiveFile.h"
#include "tests/archive/ArchiveTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <vector>

using namespace archive;
using namespace archtest;

namespace {

// ---- Field decoding -------------------------------------------------------

enum class Field { DatOffset, FrameSize, FrameTime, InputNo, SystemNo };

// One row of the decoding table. Only one of the two expected values is compared, chosen by field,
// and the other is left at 0.
struct FieldCase {
    const char *name;
    Field field;
    // Position within the record where image starts; offset plus the image's length must stay
    // inside the record, since the copy is unchecked.
    std::size_t offset;
    Bytes image;          // little-endian bytes as they stand in the file
    std::int64_t integer; // expected value of an integer field
    double real;          // expected value of FrameTime
};

// The rows use values that expose swapped bytes, lost high halves and lost signs. For example, 05
// 00 00 00 01 00 00 00 is 2^32 + 5 = 4294967301, which a 32-bit read would turn into 5, and 18 FC
// FF FF is 0xFFFFFC18, or -1000 as a signed 32-bit number.
const FieldCase kFieldCases[] = {
    {"DatOffset mixed bytes",
     Field::DatOffset,
     0,
     {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01},
     0x0123456789ABCDEF,
     0},
    {"DatOffset above 32 bits", Field::DatOffset, 0, {0x05, 0, 0, 0, 0x01, 0, 0, 0}, 4294967301, 0},
    {"DatOffset -2", Field::DatOffset, 0, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -2, 0},
    {"DatOffset min",
     Field::DatOffset,
     0,
     {0, 0, 0, 0, 0, 0, 0, 0x80},
     std::numeric_limits<std::int64_t>::min(),
     0},
    {"FrameSize mixed bytes", Field::FrameSize, 8, {0x78, 0x56, 0x34, 0x12}, 0x12345678, 0},
    {"FrameSize -1", Field::FrameSize, 8, {0xFF, 0xFF, 0xFF, 0xFF}, -1, 0},
    {"FrameSize min", Field::FrameSize, 8, {0, 0, 0, 0x80}, std::numeric_limits<std::int32_t>::min(), 0},
    {"FrameTime with time of day",
     Field::FrameTime,
     21,
     {0xE0, 0x9B, 0x57, 0xD3, 0x72, 0x94, 0xE2, 0x40},
     0,
     38051.58829861111},
    {"FrameTime whole day", Field::FrameTime, 21, {0, 0, 0, 0, 0xC0, 0xD5, 0xE1, 0x40}, 0, 36526.0},
    {"FrameTime negative", Field::FrameTime, 21, {0, 0, 0, 0, 0, 0, 0xF8, 0xBF}, 0, -1.5},
    {"InputNo 16", Field::InputNo, 29, {0x10, 0, 0, 0}, 16, 0},
    {"InputNo mixed bytes", Field::InputNo, 29, {0x04, 0x03, 0x02, 0x01}, 0x01020304, 0},
    {"InputNo -7", Field::InputNo, 29, {0xF9, 0xFF, 0xFF, 0xFF}, -7, 0},
    {"SystemNo mixed bytes", Field::SystemNo, 33, {0x01, 0x00, 0x00, 0x7F}, 0x7F000001, 0},
    {"SystemNo -1000", Field::SystemNo, 33, {0x18, 0xFC, 0xFF, 0xFF}, -1000, 0},
};

// Holds no state: each row of kFieldCases runs as a test of its own, so one failing field does not
// hide the rest.
class FieldDecodingTest : public ::testing::TestWithParam<FieldCase> {};

// Every other byte is 0xA5, so a field that reaches into a neighbour's byte decodes wrong.
TEST_P(FieldDecodingTest, DecodesTheFieldFromItsOwnBytes)
{
    const FieldCase &c = GetParam();
    IndexRecord record;
    // The fill has to come before the copy, or it would wipe out the image under test.
    record.Raw.fill(0xA5);
    std::copy(c.image.begin(), c.image.end(), record.Raw.begin() + static_cast<std::ptrdiff_t>(c.offset));

    switch (c.field) {
    case Field::DatOffset: EXPECT_EQ(record.DatOffset(), c.integer); break;
    case Field::FrameSize: EXPECT_EQ(record.FrameSize(), c.integer); break;
    // Exact comparison is right for a double here, because the eight bytes are reinterpreted and
    // no arithmetic rounds them.
    case Field::FrameTime: EXPECT_EQ(record.FrameTime(), c.real); break;
    case Field::InputNo: EXPECT_EQ(record.InputNo(), c.integer); break;
    case Field::SystemNo: EXPECT_EQ(record.SystemNo(), c.integer); break;
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// "DatOffset -2" becomes "DatOffset__2", so two rows differing only in punctuation would clash.
INSTANTIATE_TEST_SUITE_P(Fields, FieldDecodingTest, ::testing::ValuesIn(kFieldCases), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(IndexRecordTest, FillerBytesChangeNoField)
{
    // Negative numbers have their high bits set, so a neighbouring byte leaking into a field would
    // alter its value. The time is a multiple of 1/4, which a double holds exactly.
    const RecordFields base{-123456789012345, -42, -693593.75, -3, -77, 0};
    for (std::uint8_t filler : {0x00, 0xFF, 0x80, 0x01}) {
        SCOPED_TRACE(::testing::Message() << "filler " << int(filler));
        RecordFields fields = base;
        fields.filler = filler;
        const IndexRecord record = MakeRecord(fields);
        EXPECT_EQ(record.DatOffset(), base.datOffset);
        EXPECT_EQ(record.FrameSize(), base.frameSize);
        EXPECT_EQ(record.FrameTime(), base.frameTime);
        EXPECT_EQ(record.InputNo(), base.inputNo);
        EXPECT_EQ(record.SystemNo(), base.systemNo);
    }
}

// ---- RecordCount ------------------------------------------------------------

TEST(RecordCountTest, WholeRecordsOfTheFileSize)
{
    struct Case {
        std::int64_t size, count;
    };
    // The sizes sit on both sides of a record boundary: 51 * 7 + 50 = 407 is one byte short of an
    // eighth record and still counts 7.
    const Case cases[] = {{0, 0},   {50, 0},  {51, 1},         {52, 1},
                          {101, 1}, {102, 2}, {51 * 7 + 1, 7}, {51 * 7 + 50, 7}};
    // Declared before the files opened in it, so the directory is removed only after they are
    // closed.
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size);
        const std::string path = dir.file("size" + std::to_string(c.size) + ".IND");
        WriteFile(path, Pattern(static_cast<std::size_t>(c.size)));
        const ArchiveFile file = OpenArchiveFile(path);
        EXPECT_EQ(RecordCount(file), c.count);
    }
}

// The index may grow or shrink while it is open; the count follows the current size.
TEST(RecordCountTest, FollowsTheCurrentSize)
{
    TempDir dir;
    const std::string path = dir.file("a.IND");
    WriteFile(path, Pattern(51));
    const ArchiveFile file = OpenArchiveFile(path);
    ASSERT_EQ(RecordCount(file), 1);
    WriteAt(path, 51, Pattern(60)); // the lock is advisory: a plain writer still gets through
    // 51 + 60 = 111 bytes hold two records of 51 and 9 left over. The same open file is asked
    // again, so a count remembered from opening would still say 1.
    EXPECT_EQ(RecordCount(file), 2);
    SetFileSize(path, 10);
    EXPECT_EQ(RecordCount(file), 0);
}

// ---- ReadIndexRecord -----------------------------------------------------------

class ReadIndexRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The seed shifts the pattern, and 3 * 51 + 20 = 173 bytes leave a partial fourth record
        // for the short-read test.
        content = Pattern(3 * kRecordSize + 20, 7); // three records and 20 stray bytes
        WriteFile(path, content);
        file = OpenArchiveFile(path);
    }
    // Does no bounds check: from + count must not exceed the size of content.
    Bytes slice(std::size_t from, std::size_t count) const
    {
        return Bytes(content.begin() + static_cast<std::ptrdiff_t>(from),
                     content.begin() + static_cast<std::ptrdiff_t>(from + count));
    }
    static Bytes raw(const IndexRecord &record) { return Bytes(record.Raw.begin(), record.Raw.end()); }

    // Declaration order matters: path is initialised from dir, and file, being last, is closed
    // before dir deletes the folder.
    TempDir dir;
    std::string path = dir.file("a.IND");
    Bytes content;
    ArchiveFile file;
};

TEST_F(ReadIndexRecordTest, ReadsTheWholeRecordIncludingFillerBytes)
{
    ASSERT_EQ(RecordCount(file), 3);
    IndexRecord record;
    // Out of order on purpose: a reader that continued from the previous position instead of
    // seeking by index would return the wrong record.
    for (std::int64_t i : {2, 0, 1}) {
        SCOPED_TRACE(::testing::Message() << "record " << i);
        ReadIndexRecord(file, i, record);
        EXPECT_EQ(raw(record), slice(static_cast<std::size_t>(i) * kRecordSize, kRecordSize));
    }
}

TEST_F(ReadIndexRecordTest, ShortReadKeepsTheTailOfTheRecord)
{
    IndexRecord record;
    record.Raw.fill(0x5A);
    ReadIndexRecord(file, 3, record); // only the 20 stray bytes lie there

    // Record 3 starts at byte 153 of 173, so 20 bytes arrive and the other 31 must still hold the
    // 0x5A fill.
    Bytes expected = slice(3 * kRecordSize, 20);
    expected.resize(kRecordSize, 0x5A);
    EXPECT_EQ(raw(record), expected);
}

TEST_F(ReadIndexRecordTest, ReadsThatDeliverNothingLeaveTheRecordAsItWas)
{
    // Record 4 would start at byte 204, beyond the end at 173. The extreme indices overflow 64
    // bits when multiplied by the record size, and must not wrap round to a readable position.
    const std::int64_t cases[] = {-1, -2,   std::numeric_limits<std::int64_t>::min(),
                                  4,  1000, std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t i : cases) {
        SCOPED_TRACE(::testing::Message() << "record " << i);
        IndexRecord record;
        record.Raw.fill(0x5A);
        EXPECT_NO_THROW(ReadIndexRecord(file, i, record));
        EXPECT_EQ(raw(record), Bytes(kRecordSize, 0x5A));
    }
}

// A record whose position needs more than 31 bits; the index is sparse, so this costs no disk.
TEST(ReadIndexRecordLargeTest, RecordBeyondTwoGiB)
{
    // The division gives 42107522, so i is 42107525 and the record starts at 2147483775, which is
    // 127 bytes past 2^31.
    constexpr std::int64_t i = (std::int64_t{1} << 31) / 51 + 3;
    static_assert(i * 51 > (std::int64_t{1} << 31));
    TempDir dir;
    const std::string path = dir.file("big.IND");
    // The non-zero filler makes the whole image differ from the zeros a read from the hole would
    // give.
    const auto image = EncodeRecord({0x1234567890, 777, 38051.5, 5, 9, 0xEE});
    WriteFile(path, Pattern(kRecordSize)); // a record 0 that must not be returned instead
    // Resizing comes after WriteFile, which recreates the file, and the 17 extra bytes must not
    // add to the count.
    SetFileSize(path, (i + 1) * 51 + 17);
    WriteAt(path, i * 51, Bytes(image.begin(), image.end()));

    const ArchiveFile file = OpenArchiveFile(path);
    EXPECT_EQ(RecordCount(file), i + 1);
    IndexRecord record;
    ReadIndexRecord(file, i, record);
    EXPECT_EQ(record.Raw, image);
    EXPECT_EQ(record.DatOffset(), 0x1234567890);
    EXPECT_EQ(record.FrameSize(), 777);
}

} // namespace
