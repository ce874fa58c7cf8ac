// The sample recording split into pairs: every record lands in one pair, in
// order, with its frame's own bytes at its offset in its pair's data file.
#include "tests/archive/ArchiveTestFiles.h"
#include "tools/SampleArchive.h"

#include <gtest/gtest.h>

using namespace archtest;

namespace {

TEST(SamplePairsTest, SplitsOneRecording)
{
    TempDir dir;
    samplegen::ArchiveOptions options;
    options.frames = 10;
    options.width = 32;
    options.height = 16;
    const auto whole = samplegen::WriteArchive(dir.file("whole.dat"), dir.file("whole.IND"), options);
    const Bytes wholeData = ReadWholeFile(dir.file("whole.dat"));
    std::vector<samplegen::PairFileNames> names;
    // The 2.0 and the 9 return in the checks below: the seconds by which each further pair is set
    // back, and the system number of pairs at an odd position.
    const auto pairs = samplegen::WritePairs(dir.file(""), "rec", options, 3, 2.0, 9, &names);
    ASSERT_EQ(pairs.size(), 3u);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1].dataFile, dir.file("rec_02.dat"));
    // Runs on across the pairs without a reset, so a record lost or swapped between pairs is
    // compared with the wrong original.
    std::size_t next = 0;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const Bytes data = ReadWholeFile(names[p].dataFile);
        EXPECT_EQ(ReadWholeFile(names[p].indexFile).size(), pairs[p].size() * 51);
        for (const samplegen::ArchiveRecord &record : pairs[p]) {
            SCOPED_TRACE(next);
            const samplegen::ArchiveRecord &original = whole.at(next++);
            // Must end the test on failure, since std::equal below would otherwise read past the
            // end of data.
            ASSERT_LE(record.datOffset + record.frameSize, static_cast<std::int64_t>(data.size()));
            EXPECT_TRUE(std::equal(data.begin() + record.datOffset,
                                   data.begin() + record.datOffset + record.frameSize,
                                   wholeData.begin() + original.datOffset));
            // Frame times count in days, hence the 86400. Pair 2 is stamped 4 seconds earlier than
            // the whole recording, pair 0 not at all.
            EXPECT_DOUBLE_EQ(record.frameTime, original.frameTime - static_cast<double>(p) * 2.0 / 86400.0);
            EXPECT_EQ(record.systemNo, p % 2 == 1 ? 9 : original.systemNo);
            EXPECT_EQ(record.inputNo, original.inputNo);
        }
    }
    EXPECT_EQ(next, whole.size());
    EXPECT_EQ(pairs[0].size() + pairs[1].size(), 6u); // 3, 3 and 4
}

} // namespace
