// The archive of several pairs: record numbers count through the pairs in
// order, every read goes to its own pair's files, blocks run across pairs, and
// a pair still being recorded grows in place.
#include "archive/ArchiveError.h"
#include "archive/ArchiveFile.h"
#include "archive/FolderArchive.h"
#include "tests/archive/ArchiveTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace archive;
using namespace archtest;

namespace {

constexpr std::int64_t kFrame = 10;

Bytes IndexOf(int records, int pairNumber)
{
    Bytes index;
    for (int i = 0; i < records; ++i) {
        // The pair's number in the input field, its own record number in the system field.
        const auto raw = EncodeRecord({i * kFrame, static_cast<std::int32_t>(kFrame),
                                       38051.5 + pairNumber + i / 86400.0, pairNumber, i, 0});
        index.insert(index.end(), raw.begin(), raw.end());
    }
    return index;
}

class FolderArchiveTest : public ::testing::Test {
protected:
    // Three pairs of 3, 0 and 4 records: an empty index between two others.
    void SetUp() override
    {
        const int records[] = {3, 0, 4};
        for (int p = 0; p < 3; ++p) {
            const std::string dat = dir.file("p" + std::to_string(p) + ".dat");
            const std::string ind = dir.file("p" + std::to_string(p) + ".IND");
            WriteFile(dat, Pattern(static_cast<std::size_t>(records[p] * kFrame),
                                   static_cast<std::uint8_t>(40 * p)));
            WriteFile(ind, IndexOf(records[p], p + 1));
            datPaths.push_back(dat);
            indPaths.push_back(ind);
            files.push_back(std::make_unique<ArchiveFile>(OpenArchiveFile(dat)));
            files.push_back(std::make_unique<ArchiveFile>(OpenArchiveFile(ind)));
        }
        std::vector<PairOfFiles> pairs;
        for (std::size_t p = 0; p < 3; ++p)
            pairs.push_back({files[2 * p].get(), files[2 * p + 1].get()});
        folder = std::make_unique<FolderArchive>(std::move(pairs));
    }

    TempDir dir;
    std::vector<std::string> datPaths;
    std::vector<std::string> indPaths;
    std::vector<std::unique_ptr<ArchiveFile>> files;
    std::unique_ptr<FolderArchive> folder;
};

TEST_F(FolderArchiveTest, NumbersCountThroughThePairs)
{
    ASSERT_EQ(folder->Count(), 7);
    struct Case {
        std::int64_t i;
        std::size_t pair;
        std::int64_t local;
    };
    const Case cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 2, 0}, {6, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.i);
        IndexRecord record;
        folder->Record(c.i, record);
        EXPECT_EQ(record.InputNo(), static_cast<std::int32_t>(c.pair + 1));
        EXPECT_EQ(record.SystemNo(), c.local);
        const RecordPlace place = folder->Place(c.i);
        EXPECT_EQ(place.pair, c.pair);
        EXPECT_EQ(place.record, c.local);
        EXPECT_EQ(place.indexOffset, c.local * static_cast<std::int64_t>(kRecordSize));
        // The frame comes from the pair's own data file.
        FrameBuffer frame;
        folder->Frame(c.i, record, frame);
        const Bytes expected = Pattern(static_cast<std::size_t>(kFrame * (c.pair == 0 ? 3 : 4)),
                                       static_cast<std::uint8_t>(40 * c.pair));
        EXPECT_TRUE(
            std::equal(frame.data(), frame.data() + frame.size(), expected.begin() + c.local * kFrame));
    }
    // Outside the archive nothing is read, as one index reads nothing before its start.
    IndexRecord untouched = MakeRecord({1, 2, 3.0, 4, 5, 0x77});
    const IndexRecord before = untouched;
    folder->Record(-1, untouched);
    EXPECT_EQ(untouched.Raw, before.Raw);
}

TEST_F(FolderArchiveTest, BlocksRunAcrossPairs)
{
    Bytes block(7 * kRecordSize);
    ASSERT_EQ(folder->Scan(1, 6, block.data()), 6);
    for (std::int64_t k = 0; k < 6; ++k) {
        IndexRecord one;
        folder->Record(1 + k, one);
        EXPECT_TRUE(std::equal(one.Raw.begin(), one.Raw.end(), block.begin() + k * kRecordSize)) << k;
    }
    EXPECT_EQ(folder->Scan(5, 5, block.data()), 2); // the archive ends
}

TEST_F(FolderArchiveTest, NamesEveryPairInOrder)
{
    const std::vector<PairFiles> pairs = folder->Files();
    ASSERT_EQ(pairs.size(), 3u);
    const std::int64_t firsts[] = {0, 3, 3};
    const std::int64_t counts[] = {3, 0, 4};
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(pairs[p].dataFile, datPaths[p]);
        EXPECT_EQ(pairs[p].indexFile, indPaths[p]);
        EXPECT_EQ(pairs[p].firstRecord, firsts[p]);
        EXPECT_EQ(pairs[p].records, counts[p]);
        EXPECT_EQ(pairs[p].dataSize, counts[p] * kFrame);
    }
    EXPECT_EQ(folder->DataTotal(), 7 * kFrame);
    EXPECT_EQ(folder->DataBefore(2), 3 * kFrame);
    EXPECT_EQ(folder->Descriptors().size(), 6u);
}

// The verdict judges a frame against its own pair's data file.
TEST_F(FolderArchiveTest, VerdictByItsOwnDataFile)
{
    const IndexRecord at35 = MakeRecord({35, 5, 38051.5, 1, 1, 0}); // inside 40 bytes, past 30
    EXPECT_EQ(folder->Verdict(0, at35), FrameVerdict::Outside);
    EXPECT_EQ(folder->Verdict(3, at35), FrameVerdict::InFile);
    FrameBuffer frame;
    EXPECT_TRUE(ThrowsArchiveError([&] { folder->Frame(0, at35, frame); }, kStreamReadError));
}

// The last pair is still being recorded: its new records count at once.
// Another pair's change is taken up at Refresh.
TEST_F(FolderArchiveTest, GrowsInPlace)
{
    WriteAt(indPaths[2], 0, IndexOf(6, 3)); // in place: the open file grows
    EXPECT_EQ(folder->Count(), 9);
    IndexRecord record;
    folder->Record(8, record);
    EXPECT_EQ(record.SystemNo(), 5);

    WriteAt(indPaths[1], 0, IndexOf(2, 2));
    EXPECT_EQ(folder->Count(), 9);
    EXPECT_TRUE(folder->Refresh());
    EXPECT_EQ(folder->Count(), 11);
    folder->Record(3, record);
    EXPECT_EQ(record.InputNo(), 2); // the middle pair's first record now has a number
    folder->Record(5, record);
    EXPECT_EQ(record.InputNo(), 3);
    EXPECT_FALSE(folder->Refresh());
}

// A pair whose index shrank: no record beyond its end is read, before and after Refresh.
TEST_F(FolderArchiveTest, ShrunkPairReadsNothingBeyondItsEnd)
{
    SetFileSize(indPaths[0], static_cast<std::int64_t>(kRecordSize)); // one record left
    IndexRecord record = MakeRecord({0, 0, 0.0, 99, 99, 0});
    folder->Record(2, record); // still numbered as before: the bytes are gone
    EXPECT_EQ(record.InputNo(), 99);
    folder->Refresh();
    EXPECT_EQ(folder->Count(), 5);
    folder->Record(1, record);
    EXPECT_EQ(record.InputNo(), 3);
}

} // namespace
