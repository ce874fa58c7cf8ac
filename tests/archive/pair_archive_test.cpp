// The archive over one pair: its verdict agrees with what reading the frame
// does, its blocks of records are the records one by one, and it names the pair.
#include "archive/ArchiveError.h"
#include "archive/ArchiveFile.h"
#include "archive/PairArchive.h"
#include "tests/archive/ArchiveTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace archive;
using namespace archtest;

namespace {

constexpr std::int64_t kDataSize = 1000;

class PairArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(datPath, Pattern(kDataSize, 5));
        Bytes index;
        for (int i = 0; i < 10; ++i) {
            const auto raw = EncodeRecord({i * 100, 100, 38051.5 + i, i % 3 + 1, 7, 0});
            index.insert(index.end(), raw.begin(), raw.end());
        }
        index.insert(index.end(), {1, 2, 3}); // part of a record: never read
        WriteFile(indPath, index);
        dat = OpenArchiveFile(datPath);
        ind = OpenArchiveFile(indPath);
    }

    TempDir dir;
    std::string datPath = dir.file("a.dat");
    std::string indPath = dir.file("a.IND");
    ArchiveFile dat;
    ArchiveFile ind;
    PairArchive pair{dat, ind};
};

// Whatever the verdict says is what Frame then does: no error, or the error
// the verdict names. A strip or an export that skips by the verdict may never
// differ from the frame a step would show.
TEST_F(PairArchiveTest, VerdictIsWhatReadingDoes)
{
    struct Case {
        const char *name;
        std::int64_t offset;
        std::int32_t size;
        FrameVerdict verdict;
    };
    const Case cases[] = {
        {"inside", 10, 20, FrameVerdict::InFile},
        {"ends at the end", kDataSize - 7, 7, FrameVerdict::InFile},
        {"no bytes", 500, 0, FrameVerdict::InFile},
        {"one byte past the end", kDataSize - 7, 8, FrameVerdict::Outside},
        {"starts past the end", kDataSize + 1, 1, FrameVerdict::Outside},
        {"negative offset", -1, 10, FrameVerdict::Outside},
        {"end overflows", std::numeric_limits<std::int64_t>::max() - 2, 10, FrameVerdict::Outside},
        {"negative size", 10, -1, FrameVerdict::NegativeSize},
        {"negative size and offset", -5, std::numeric_limits<std::int32_t>::min(),
         FrameVerdict::NegativeSize},
    };
    FrameBuffer buffer;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const IndexRecord record = MakeRecord({c.offset, c.size, 38051.5, 1, 1, 0});
        EXPECT_EQ(pair.Verdict(0, record), c.verdict);
        EXPECT_EQ(VerdictOf(record, kDataSize), c.verdict);
        switch (c.verdict) {
        case FrameVerdict::InFile:
            EXPECT_NO_THROW(pair.Frame(0, record, buffer));
            EXPECT_EQ(buffer.size(), static_cast<std::size_t>(c.size));
            break;
        case FrameVerdict::Outside:
            EXPECT_TRUE(ThrowsArchiveError([&] { pair.Frame(0, record, buffer); }, kStreamReadError));
            break;
        case FrameVerdict::NegativeSize:
            EXPECT_TRUE(ThrowsArchiveError([&] { pair.Frame(0, record, buffer); }, kOutOfMemoryExpanding));
            break;
        }
    }
}

// The verdict takes the data file's size at each call, as reading does.
TEST_F(PairArchiveTest, VerdictFollowsTheDataFile)
{
    const IndexRecord record = MakeRecord({kDataSize, 50, 38051.5, 1, 1, 0});
    EXPECT_EQ(pair.Verdict(0, record), FrameVerdict::Outside);
    WriteAt(datPath, kDataSize, Pattern(50));
    EXPECT_EQ(pair.Verdict(0, record), FrameVerdict::InFile);
}

TEST_F(PairArchiveTest, ScanGivesTheRecordsOneByOne)
{
    struct Case {
        const char *name;
        std::int64_t first;
        std::int64_t count;
        std::int64_t delivered;
    };
    const Case cases[] = {
        {"a block inside", 3, 4, 4},     {"the whole index", 0, 10, 10}, {"runs past the end", 8, 5, 2},
        {"starts at the end", 10, 3, 0}, {"negative first", -1, 3, 0},   {"nothing asked", 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block(static_cast<std::size_t>(std::max<std::int64_t>(c.count, 1)) * kRecordSize, 0xEE);
        ASSERT_EQ(pair.Scan(c.first, c.count, block.data()), c.delivered);
        for (std::int64_t k = 0; k < c.delivered; ++k) {
            IndexRecord one;
            pair.Record(c.first + k, one);
            EXPECT_TRUE(std::equal(one.Raw.begin(), one.Raw.end(), block.begin() + k * kRecordSize))
                << "record " << c.first + k;
        }
    }
}

// Count and Scan see records the recorder adds while the pair is open.
TEST_F(PairArchiveTest, GrowsInPlace)
{
    EXPECT_EQ(pair.Count(), 10);
    const auto raw = EncodeRecord({0, 1, 38062.5, 2, 7, 0});
    Bytes whole(raw.begin(), raw.end());
    WriteAt(indPath, 10 * kRecordSize, whole); // over the part record, which now becomes whole
    EXPECT_EQ(pair.Count(), 11);
    Bytes block(2 * kRecordSize);
    EXPECT_EQ(pair.Scan(9, 2, block.data()), 2);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), block.begin() + kRecordSize));
}

TEST_F(PairArchiveTest, NamesItsOnePair)
{
    const std::vector<PairFiles> files = pair.Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].dataFile, datPath);
    EXPECT_EQ(files[0].indexFile, indPath);
    EXPECT_EQ(files[0].dataSize, kDataSize);
    EXPECT_EQ(files[0].indexSize, 10 * static_cast<std::int64_t>(kRecordSize) + 3);
    EXPECT_EQ(files[0].firstRecord, 0);
    EXPECT_EQ(files[0].records, 10);
    const RecordPlace place = pair.Place(7);
    EXPECT_EQ(place.pair, 0u);
    EXPECT_EQ(place.record, 7);
    EXPECT_EQ(place.indexOffset, 7 * static_cast<std::int64_t>(kRecordSize));
    EXPECT_EQ(pair.Descriptors(), (std::vector<int>{dat.fd(), ind.fd()}));
    EXPECT_FALSE(pair.Refresh()); // nothing is kept, so nothing goes stale
}

} // namespace
