// The sample-archive generator, checked by reading what it writes back through
// the archive reader the viewer uses.
#include "archive/ArchiveError.h"
#include "archive/ArchiveFile.h"
#include "tests/archive/ArchiveTestFiles.h"
#include "tools/SampleArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using archtest::Bytes;
using archtest::ReadWholeFile;
using archtest::TempDir;
using samplegen::ArchiveOptions;
using samplegen::FrameDamage;

// Copies the reader's buffer into a Bytes so a frame can be compared with a fresh encoding using
// ==. The result is independent of the buffer, which the tests reuse from one record to the next.
Bytes FrameBytes(const archive::FrameBuffer &buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// The length check comes first, so an empty or one-byte frame gives false instead of an
// out-of-range access. The damage tests rely on that, since they also pass frames that were cut or
// replaced.
bool StartsWithSoi(const Bytes &b)
{
    return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8;
}
// Looks only at the last two bytes. A cut frame fails here even when everything before the cut is
// a valid JPEG.
bool EndsWithEoi(const Bytes &b)
{
    return b.size() >= 2 && b[b.size() - 2] == 0xFF && b.back() == 0xD9;
}

// The frame an undamaged record must hold, encoded afresh.
Bytes ExpectedJpeg(int frame, const ArchiveOptions &o)
{
    // Goes through the same two generator steps, pixels then encoding, with the same options.
    // Comparing whole files this way works only because the encoder gives identical bytes for
    // identical input, which MarkersMatchTheRequest checks separately.
    const Bytes pixels = samplegen::FramePixels(frame, o);
    return samplegen::EncodeJpeg(pixels.data(), o.width, o.height, o.grey ? 1 : 3, o.quality, o.progressive);
}

// ---- index record layout ----

TEST(SampleArchiveIndexRecord, FieldsLandAtTheirOffsetsLittleEndian)
{
    // The values are chosen so that a wrong width, sign or byte order shows: eight different bytes
    // in the offset, negative numbers in two of the 32-bit fields, and a fraction in the time.
    samplegen::ArchiveRecord record;
    record.datOffset = 0x0102030405060708;
    record.frameSize = -2;
    record.frameTime = 38051.5;
    record.inputNo = 16;
    record.systemNo = -7;
    const auto image = samplegen::EncodeIndexRecord(record, 0xAB);

    // The expected bytes are written out by hand, so the writer is checked without help from the
    // reader. The fields are packed with no alignment: the time is a double at bytes 21 to 28,
    // InputNo starts at 29 and SystemNo at 33. The parts add up to 8 + 4 + 9 + 8 + 4 + 4 + 14 = 51
    // bytes.
    const std::array<std::uint8_t, 51> expected = {
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,             // DatOffset
        0xFE, 0xFF, 0xFF, 0xFF,                                     // FrameSize
        0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,       // filler 12..20
        0x00, 0x00, 0x00, 0x00, 0x70, 0x94, 0xE2, 0x40,             // FrameTime
        0x10, 0x00, 0x00, 0x00,                                     // InputNo
        0xF9, 0xFF, 0xFF, 0xFF,                                     // SystemNo
        0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, // filler 37..50
        0xAB, 0xAB, 0xAB, 0xAB};
    EXPECT_EQ(image, expected);

    // The same bytes are then put into the reader's own record type, so a layout change made on
    // one side only fails here.
    archive::IndexRecord decoded;
    decoded.Raw = image;
    EXPECT_EQ(decoded.DatOffset(), record.datOffset);
    EXPECT_EQ(decoded.FrameSize(), record.frameSize);
    EXPECT_EQ(decoded.FrameTime(), record.frameTime);
    EXPECT_EQ(decoded.InputNo(), record.inputNo);
    EXPECT_EQ(decoded.SystemNo(), record.systemNo);
}

// ---- whole archives, read back record by record ----

struct RoundTripCase {
    const char *name;
    ArchiveOptions options;
};

// Sets what the cases vary and fixes the frame at 96 by 64. Start time, time step, quality and the
// damage list keep their defaults, so a test that needs other values changes the returned copy.
ArchiveOptions Options(int frames, bool grey, bool progressive, samplegen::Content content, int inputs,
                       int systemNo, std::uint8_t filler)
{
    ArchiveOptions o;
    o.frames = frames;
    o.width = 96;
    o.height = 64;
    o.grey = grey;
    o.progressive = progressive;
    o.content = content;
    o.inputs = inputs;
    o.systemNo = systemNo;
    o.filler = filler;
    return o;
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of RoundTripCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const RoundTripCase &c, std::ostream *os)
{
    *os << c.name;
}

class SampleArchiveRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Checks the pair of files at three levels: the raw index bytes, the decoded index fields, and the
// frames those fields point to.
TEST_P(SampleArchiveRoundTrip, ReaderGetsEveryRecordAndFrameBack)
{
    const ArchiveOptions &o = GetParam().options;
    TempDir dir;
    const std::string datPath = dir.file("a.dat"), indPath = dir.file("a.IND");
    const auto records = samplegen::WriteArchive(datPath, indPath, o);
    // Must stop the test on a mismatch, because the record loop below indexes records by frame
    // number.
    ASSERT_EQ(records.size(), static_cast<std::size_t>(o.frames));

    // The filler bytes belong to no decoded field, so they are checked in the raw file before the
    // reader opens it.
    const Bytes ind = ReadWholeFile(indPath);
    EXPECT_EQ(ind.size(), static_cast<std::size_t>(o.frames) * 51);
    for (std::size_t at = 0; at < ind.size(); at += 51) {
        for (std::size_t k = 12; k <= 20; ++k)
            EXPECT_EQ(ind[at + k], o.filler) << "record " << at / 51 << " byte " << k;
        for (std::size_t k = 37; k <= 50; ++k)
            EXPECT_EQ(ind[at + k], o.filler) << "record " << at / 51 << " byte " << k;
    }

    const archive::ArchiveFile indFile = archive::OpenArchiveFile(indPath);
    const archive::ArchiveFile datFile = archive::OpenArchiveFile(datPath);
    ASSERT_EQ(archive::RecordCount(indFile), o.frames);
    // Where the next frame must begin. The first frame starts at offset 0 and each later one
    // directly after its predecessor, so a gap or an overlap shows at the first record affected.
    std::int64_t nextOffset = 0;
    archive::FrameBuffer buffer;
    for (int i = 0; i < o.frames; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        archive::IndexRecord record;
        archive::ReadIndexRecord(indFile, i, record);
        EXPECT_EQ(record.DatOffset(), nextOffset);
        EXPECT_EQ(record.DatOffset(), records[i].datOffset);
        EXPECT_EQ(record.FrameSize(), records[i].frameSize);
        // Compared without a tolerance: the stored stamp has to equal start plus index times step
        // exactly.
        EXPECT_EQ(record.FrameTime(), o.startTime + i * o.timeStep);
        // Inputs are numbered from 1 and taken in turn. With four inputs and nine records the
        // sequence is 1, 2, 3, 4, 1, 2, 3, 4, 1.
        EXPECT_EQ(record.InputNo(), i % o.inputs + 1);
        EXPECT_EQ(record.SystemNo(), o.systemNo);

        archive::ReadFrame(datFile, record, buffer);
        const Bytes frame = FrameBytes(buffer);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(record.FrameSize()));
        EXPECT_TRUE(StartsWithSoi(frame));
        EXPECT_TRUE(EndsWithEoi(frame));
        EXPECT_EQ(frame, ExpectedJpeg(i, o));
        nextOffset = record.DatOffset() + record.FrameSize();
    }
    // With no frames the loop never runs and nextOffset is still 0, so the data file has to exist
    // and be empty.
    EXPECT_EQ(datFile.size(), nextOffset); // nothing but the frames in the data file
}

// Nine frames over four inputs end in the middle of a cycle, and the 0x5A filler can be told from
// bytes that were merely left at zero. NoFrames covers a pair of empty files. The lambda turns the
// case name into the test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleArchiveRoundTrip,
    testing::Values(
        RoundTripCase{"ColourBlocks", Options(5, false, false, samplegen::Content::Blocks, 1, 1, 0)},
        RoundTripCase{"GreyProgressive", Options(4, true, true, samplegen::Content::Blocks, 2, 3, 0)},
        RoundTripCase{"NoiseFourInputsFiller",
                      Options(9, false, false, samplegen::Content::GradientNoise, 4, -5, 0x5A)},
        RoundTripCase{"NoFrames", Options(0, false, false, samplegen::Content::Blocks, 1, 1, 0)}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

// ---- damaged records ----

struct DamageCase {
    const char *name;
    FrameDamage kind;
    // Zero-based number of the one record that is damaged; the test writes five, so it must lie
    // between 0 and 4.
    int index;
    const char *readError; // what ReadFrame throws, or nullptr when it reads
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class SampleArchiveDamage : public testing::TestWithParam<DamageCase> {};

// Damages one record out of five and reads all five in order. The damaged one must show exactly
// its own kind of fault, while the records before and after it still give their full frames.
TEST_P(SampleArchiveDamage, DamagedRecordBehavesAndOthersStayIntact)
{
    const DamageCase &c = GetParam();
    ArchiveOptions o = Options(5, false, false, samplegen::Content::Blocks, 1, 1, 0);
    // Damage is keyed by record number, and records without an entry are written whole.
    o.damage[c.index] = c.kind;
    TempDir dir;
    const std::string datPath = dir.file("d.dat"), indPath = dir.file("d.IND");
    samplegen::WriteArchive(datPath, indPath, o);

    const archive::ArchiveFile indFile = archive::OpenArchiveFile(indPath);
    const archive::ArchiveFile datFile = archive::OpenArchiveFile(datPath);
    // A damaged record still takes its place in the index, so the count does not drop.
    ASSERT_EQ(archive::RecordCount(indFile), o.frames);
    // One buffer serves all records on purpose: a read that failed to replace the previous
    // contents would show up as a stale frame.
    archive::FrameBuffer buffer;
    for (int i = 0; i < o.frames; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        archive::IndexRecord record;
        archive::ReadIndexRecord(indFile, i, record);
        // Records after the damaged one matter most here, because their offsets depend on how many
        // bytes the damaged frame really took up in the data file.
        if (i != c.index) {
            archive::ReadFrame(datFile, record, buffer);
            EXPECT_EQ(FrameBytes(buffer), ExpectedJpeg(i, o));
            continue;
        }
        if (c.readError != nullptr) {
            // Caught by hand because the message is compared as well as the type. An exception of
            // another type leaves the test body and fails the test.
            try {
                archive::ReadFrame(datFile, record, buffer);
                ADD_FAILURE() << "ReadFrame did not throw";
            } catch (const archive::ArchiveError &e) {
                EXPECT_STREQ(e.what(), c.readError);
            }
        } else {
            archive::ReadFrame(datFile, record, buffer); // buffer still holds the previous frame
        }
        // After a read that threw, these bytes mean nothing. The two kinds that throw, PastEnd and
        // NegativeSize, therefore check only the index record below.
        const Bytes frame = FrameBytes(buffer);
        const Bytes full = ExpectedJpeg(i, o);
        switch (c.kind) {
        case FrameDamage::PastEnd:
            // The record claims 16 bytes more than the file holds, wherever it sits. For a data
            // file of 10000 bytes, offset plus size is 10016, even for a middle record with whole
            // frames stored after it.
            EXPECT_EQ(record.DatOffset() + record.FrameSize(), datFile.size() + 16);
            break;
        case FrameDamage::NegativeSize: EXPECT_EQ(record.FrameSize(), -1); break;
        case FrameDamage::ZeroSize:
            EXPECT_EQ(record.FrameSize(), 0);
            // The buffer held record 1's frame just before this read, so an empty result proves
            // that a size of zero clears it.
            EXPECT_TRUE(frame.empty());
            break;
        case FrameDamage::Truncated: {
            // Has to be fatal: the next check takes frame.size() bytes from full and would run
            // past its end if the frame were longer.
            ASSERT_LT(frame.size(), full.size());
            EXPECT_EQ(frame, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(frame.size())));
            EXPECT_TRUE(StartsWithSoi(frame));
            EXPECT_FALSE(EndsWithEoi(frame));
            // Cut after the scan has begun, so the decoder fails mid-scan, not in a header.
            bool scanStarted = false;
            // Looks for FF DA, the marker that opens a scan. Stopping at k + 1 keeps the second
            // byte of the pair inside the frame.
            for (std::size_t k = 0; k + 1 < frame.size() && !scanStarted; ++k)
                scanStarted = frame[k] == 0xFF && frame[k + 1] == 0xDA;
            EXPECT_TRUE(scanStarted);
            EXPECT_GT(frame.size(), full.size() / 2);
            break;
        }
        case FrameDamage::NotJpeg:
            // The frame must have content, since an empty one would also fail the SOI check and
            // could not be told from ZeroSize.
            ASSERT_FALSE(frame.empty());
            EXPECT_FALSE(StartsWithSoi(frame));
            break;
        case FrameDamage::FailsAtEnd:
            // The whole frame, with its header repeated just before the end marker.
            ASSERT_GT(frame.size(), full.size());
            // Everything except the two-byte end marker matches the undamaged frame. If that frame
            // has 1000 bytes, bytes 0 to 997 are equal, and the repeated header starts at 998 with
            // FF, followed by C0 at 999. C0 is the baseline frame header, which fits because this
            // test encodes without progressive mode.
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(full.size() - 2)),
                      Bytes(full.begin(), full.end() - 2));
            EXPECT_TRUE(EndsWithEoi(frame));
            EXPECT_EQ(frame[full.size() - 2], 0xFF);
            EXPECT_EQ(frame[full.size() - 1], 0xC0);
            break;
        case FrameDamage::None: break;
        }
    }
}

// PastEnd is tried in the middle and on the last record, where no later frame follows. Truncated,
// NotJpeg and FailsAtEnd expect no read error, because ReadFrame delivers the bytes without
// judging whether they form an image; those faults are left for a decoder to meet.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SampleArchiveDamage,
    testing::Values(DamageCase{"PastEndMiddle", FrameDamage::PastEnd, 2, "Stream read error"},
                    DamageCase{"PastEndLast", FrameDamage::PastEnd, 4, "Stream read error"},
                    DamageCase{"NegativeSize", FrameDamage::NegativeSize, 2,
                               "Out of memory while expanding memory stream"},
                    DamageCase{"ZeroSize", FrameDamage::ZeroSize, 2, nullptr},
                    DamageCase{"Truncated", FrameDamage::Truncated, 1, nullptr},
                    DamageCase{"NotJpeg", FrameDamage::NotJpeg, 3, nullptr},
                    DamageCase{"FailsAtEnd", FrameDamage::FailsAtEnd, 1, nullptr}),
    [](const testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

// ---- files on disk ----

TEST(SampleArchiveFiles, SameOptionsGiveSameBytesAndRewritingOverwrites)
{
    // Noise and damaged frames are included because they are where a random source or
    // uninitialised bytes would make two runs differ.
    ArchiveOptions o = Options(6, false, true, samplegen::Content::GradientNoise, 2, 1, 0);
    o.damage[1] = FrameDamage::NotJpeg;
    o.damage[3] = FrameDamage::Truncated;
    TempDir dir;
    samplegen::WriteArchive(dir.file("1.dat"), dir.file("1.IND"), o);
    samplegen::WriteArchive(dir.file("2.dat"), dir.file("2.IND"), o);
    EXPECT_EQ(ReadWholeFile(dir.file("1.dat")), ReadWholeFile(dir.file("2.dat")));
    EXPECT_EQ(ReadWholeFile(dir.file("1.IND")), ReadWholeFile(dir.file("2.IND")));

    // Writes a shorter archive over the first pair, so leftover bytes from the longer one would be
    // visible in the file sizes.
    ArchiveOptions shorter = o;
    shorter.frames = 2;
    // Needed because the entry for record 3 lies outside a two-frame archive, and WriteArchive
    // rejects such options.
    shorter.damage.clear();
    const auto records = samplegen::WriteArchive(dir.file("1.dat"), dir.file("1.IND"), shorter);
    // Two records make 102 bytes; the index being replaced had six, or 306 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("1.IND")), 2u * 51);
    // The last record's offset plus its size is the full length of the data file.
    EXPECT_EQ(std::filesystem::file_size(dir.file("1.dat")),
              static_cast<std::uintmax_t>(records[1].datOffset + records[1].frameSize));
}

TEST(SampleArchiveFiles, BadOptionsThrowBeforeAnythingIsWritten)
{
    TempDir dir;
    // Takes the options by value, so each call sees the state of o at that moment and the test can
    // go on changing it.
    const auto attempt = [&](ArchiveOptions o) {
        EXPECT_THROW(samplegen::WriteArchive(dir.file("x.dat"), dir.file("x.IND"), o), std::invalid_argument);
    };
    ArchiveOptions o = Options(3, false, false, samplegen::Content::Blocks, 1, 1, 0);
    // With three frames the valid record numbers are 0 to 2, so 3 is the smallest one that must be
    // refused.
    o.damage[3] = FrameDamage::ZeroSize; // one past the last record
    attempt(o);
    o = Options(3, false, false, samplegen::Content::Blocks, 0, 1, 0); // no inputs to cycle
    attempt(o);
    o = Options(3, false, false, samplegen::Content::Blocks, 1, 1, 0);
    o.quality = 0;
    attempt(o);
    // Each bad value is put right before the next is set, so every attempt has a single reason to
    // fail.
    o.quality = 85;
    o.width = 0;
    attempt(o);
    o.width = 96; // one file named twice would interleave both contents
    // The two names differ as text but mean the same file, so comparing the strings is not enough.
    // Neither path exists at this point, which means the match has to be found without opening
    // them.
    EXPECT_THROW(samplegen::WriteArchive(dir.file("x.dat"), dir.file("./x.dat"), o), std::invalid_argument);
    // Covers all the attempts above at once: none may leave even an empty file behind, so the
    // checks must come before either output is opened.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("")));
}

// ---- the encoder's output structure ----

struct JpegLayout {
    std::optional<std::uint8_t> sof; // C0 baseline, C2 progressive
    int components = 0;
    bool adobe = false;
    int adobeTransform = -1;
    std::optional<int> restartInterval;
    int scans = 0;
};

// Walks the marker segments; entropy-coded data is skipped up to the next real marker.
JpegLayout ParseLayout(const Bytes &jpeg)
{
    JpegLayout layout;
    // Skips the two-byte SOI marker, which has no length field. Callers check for it first.
    std::size_t pos = 2;
    // Four bytes are needed for a marker and its length. A position that does not hold FF ends the
    // walk, and whatever was collected so far is returned.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        // The end marker has no length either, so it has to be caught before the next two bytes
        // are read as one.
        if (marker == 0xD9)
            break;
        // JPEG lengths are big-endian and count their own two bytes but not the marker. The body
        // therefore starts four bytes after pos and is length - 2 bytes long.
        const std::size_t length = static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        const std::uint8_t *body = jpeg.data() + pos + 4;
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            layout.sof = marker;
            // The frame header holds one byte of precision and two each for height and width,
            // which puts the component count at index 5.
            layout.components = body[5];
        } else if (marker == 0xEE && length >= 14 && std::string(body, body + 5) == "Adobe") {
            layout.adobe = true;
            layout.adobeTransform = body[11];
        } else if (marker == 0xDD) {
            layout.restartInterval = body[0] << 8 | body[1];
        }
        // Two bytes of marker plus the length. A restart-interval segment has length 4, so pos
        // moves on by 6.
        pos += 2 + length;
        if (marker == 0xDA) {
            ++layout.scans;
            // Inside a scan, FF 00 is a stuffed data byte and FF D0 to FF D7 are restart markers,
            // so neither ends it. Any other FF pair does. In a progressive file that is often a
            // table or the next scan, and the outer loop carries on from there.
            while (pos + 1 < jpeg.size() && !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0x00 &&
                                              (jpeg[pos + 1] < 0xD0 || jpeg[pos + 1] > 0xD7)))
                ++pos;
        }
    }
    return layout;
}

// One request to EncodeJpeg. A restart interval of 0 asks for no restart markers.
struct EncodeCase {
    const char *name;
    int components;
    bool progressive;
    int restartInterval;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class SampleArchiveEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(SampleArchiveEncode, MarkersMatchTheRequest)
{
    const EncodeCase &c = GetParam();
    const int w = 40, h = 24;
    Bytes pixels(static_cast<std::size_t>(w * h * c.components));
    // A repeatable pattern that varies from sample to sample, running 0, 37, 74 and so on and
    // wrapping at 251: sample 7 is 259 % 251 = 8. Values stay at or below 250, so the cast loses
    // nothing.
    for (std::size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = static_cast<std::uint8_t>(k * 37 % 251);
    const Bytes jpeg =
        samplegen::EncodeJpeg(pixels.data(), w, h, c.components, 90, c.progressive, c.restartInterval);
    ASSERT_TRUE(StartsWithSoi(jpeg));
    ASSERT_TRUE(EndsWithEoi(jpeg));
    // Encoding twice must give the same bytes; the frame comparisons in the archive tests depend
    // on it.
    EXPECT_EQ(jpeg,
              samplegen::EncodeJpeg(pixels.data(), w, h, c.components, 90, c.progressive, c.restartInterval));

    const JpegLayout layout = ParseLayout(jpeg);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(layout.sof.has_value());
    EXPECT_EQ(*layout.sof, c.progressive ? 0xC2 : 0xC0);
    EXPECT_EQ(layout.components, c.components);
    // libjpeg writes this segment for CMYK but not for the usual YCbCr form of colour images, so
    // its absence with three components also shows that RGB was converted.
    EXPECT_EQ(layout.adobe, c.components == 4);
    if (c.components == 4) {
        EXPECT_EQ(layout.adobeTransform, 0); // plain CMYK, no YCCK transform
    }
    if (c.restartInterval > 0) {
        ASSERT_TRUE(layout.restartInterval.has_value());
        EXPECT_EQ(*layout.restartInterval, c.restartInterval);
    } else {
        // Accepts both ways of saying "no restarts": no segment at all, or one that holds 0.
        EXPECT_FALSE(layout.restartInterval.has_value() && *layout.restartInterval != 0);
    }
    // Progressive coding spreads the coefficients over several scans, while a baseline file from
    // this encoder holds all components in one.
    if (c.progressive) {
        EXPECT_GT(layout.scans, 1);
    } else {
        EXPECT_EQ(layout.scans, 1);
    }
}

// Covers each component count in baseline form, then progressive and restarts singly, and finally
// both together on CMYK.
INSTANTIATE_TEST_SUITE_P(
    Requests, SampleArchiveEncode,
    testing::Values(EncodeCase{"Grey", 1, false, 0}, EncodeCase{"Rgb", 3, false, 0},
                    EncodeCase{"Cmyk", 4, false, 0}, EncodeCase{"RgbProgressive", 3, true, 0},
                    EncodeCase{"GreyRestart", 1, false, 4}, EncodeCase{"CmykProgressiveRestart", 4, true, 2}),
    [](const testing::TestParamInfo<EncodeCase> &info) { return std::string(info.param.name); });

TEST(SampleArchiveEncodeArguments, RejectsWhatLibjpegCannotTake)
{
    // Much larger than any image requested below: 16384 bytes against at most 192 for 8 by 8
    // pixels in three components. If a check were missing, the call would still read inside the
    // buffer and the test would fail cleanly.
    const Bytes pixels(64 * 64 * 4, 128);
    EXPECT_THROW(samplegen::EncodeJpeg(pixels.data(), 8, 8, 2, 85), std::invalid_argument);
    EXPECT_THROW(samplegen::EncodeJpeg(pixels.data(), 0, 8, 3, 85), std::invalid_argument);
    EXPECT_THROW(samplegen::EncodeJpeg(pixels.data(), 8, 8, 3, 101), std::invalid_argument);
    EXPECT_THROW(samplegen::EncodeJpeg(nullptr, 8, 8, 3, 85), std::invalid_argument);
    // Progressive is spelled out only to reach the restart interval, the parameter after it.
    EXPECT_THROW(samplegen::EncodeJpeg(pixels.data(), 8, 8, 3, 85, false, -1), std::invalid_argument);
}

// ---- frame content ----

TEST(SampleArchiveContent, BlocksKeepPureBackgroundAndDrawTheNumberBelow)
{
    for (const bool grey : {false, true}) {
        // A frame count of 0 does not matter here, because FramePixels is called directly with the
        // frame number.
        ArchiveOptions o = Options(0, grey, false, samplegen::Content::Blocks, 1, 1, 0);
        o.width = 160;
        o.height = 120;
        const int channels = grey ? 1 : 3;
        // One-digit and three-digit numbers, so the width of the drawn text varies.
        for (const int frame : {0, 7, 123}) {
            SCOPED_TRACE("frame " + std::to_string(frame) + (grey ? " grey" : " colour"));
            const samplegen::Rgb bg = samplegen::FrameColour(frame), ink = samplegen::DigitColour(frame);
            // In grey mode the expected pixel is one luma byte, otherwise three bytes in the order
            // red, green, blue. Building both as Bytes lets one comparison serve either mode.
            const Bytes bgPixel = grey ? Bytes{samplegen::Luma(bg)} : Bytes{bg.r, bg.g, bg.b};
            const Bytes inkPixel = grey ? Bytes{samplegen::Luma(ink)} : Bytes{ink.r, ink.g, ink.b};
            const Bytes pixels = samplegen::FramePixels(frame, o);
            ASSERT_EQ(pixels.size(), static_cast<std::size_t>(o.width * o.height * channels));
            int inkCount = 0, strayInArea = 0;
            for (int y = 0; y < o.height; ++y)
                for (int x = 0; x < o.width; ++x) {
                    // Rows are stored top to bottom without padding. In colour, x = 3 and y = 2
                    // give (2 * 160 + 3) * 3 = byte 969.
                    const auto at =
                        pixels.begin() + (static_cast<std::ptrdiff_t>(y) * o.width + x) * channels;
                    const Bytes pixel(at, at + channels);
                    // Inside the background area any other colour counts as a fault, whereas
                    // outside it only exact ink pixels are counted. The comparisons add 0 or 1.
                    if (samplegen::InBackgroundArea(x, y, o.width, o.height))
                        strayInArea += pixel != bgPixel;
                    else
                        inkCount += pixel == inkPixel;
                }
            EXPECT_EQ(strayInArea, 0);
            // Each digit lights at least 7 of its 15 cells, each cell several pixels.
            EXPECT_GE(inkCount, 7 * 16 * static_cast<int>(std::to_string(frame).size()));
        }
        // A reader that samples the centre or the quarter point of a frame gets the pure frame
        // colour, with no digit in the way.
        EXPECT_TRUE(samplegen::InBackgroundArea(o.width / 2, o.height / 2, o.width, o.height)); // the centre
        EXPECT_TRUE(samplegen::InBackgroundArea(o.width / 4, o.height / 4, o.width, o.height));
    }
}

TEST(SampleArchiveContent, NeighbouringFrameColoursStandApartWithoutClipping)
{
    std::set<std::array<int, 3>> seen;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const samplegen::Rgb a = samplegen::FrameColour(i), b = samplegen::FrameColour(i + 1);
        // Staying 16 away from both ends leaves room for small coding errors without a channel
        // being clipped at 0 or 255.
        for (const int v : {a.r, a.g, a.b}) {
            EXPECT_GE(v, 16);
            EXPECT_LE(v, 239);
        }
        const int lumaStep = std::abs(samplegen::Luma(a) - samplegen::Luma(b));
        const int widest = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        // The luma step keeps neighbours apart in grey archives too, where a difference in hue
        // alone would vanish.
        EXPECT_GE(lumaStep, 40);
        EXPECT_GE(widest, 60);
        const samplegen::Rgb ink = samplegen::DigitColour(i);
        EXPECT_GE(std::abs(samplegen::Luma(ink) - samplegen::Luma(a)), 80);
        // Only the first 48 colours must all differ; after that the sequence may repeat, though
        // neighbours are still compared up to frame 60.
        if (i < 48)
            seen.insert({a.r, a.g, a.b});
    }
    EXPECT_EQ(seen.size(), 48u);
}

TEST(SampleArchiveContent, GreyFramesAreTheLumaOfColourFrames)
{
    for (const auto content : {samplegen::Content::Blocks, samplegen::Content::GradientNoise}) {
        ArchiveOptions colour = Options(0, false, false, content, 1, 1, 0);
        // A copy with one flag changed, so any difference in the pixels comes from grey mode
        // alone.
        ArchiveOptions grey = colour;
        grey.grey = true;
        const Bytes rgb = samplegen::FramePixels(5, colour);
        const Bytes luma = samplegen::FramePixels(5, grey);
        // Checked first and fatally, because the loop reads three colour bytes for every grey one.
        ASSERT_EQ(rgb.size(), luma.size() * 3);
        for (std::size_t k = 0; k < luma.size(); ++k)
            ASSERT_EQ(luma[k], samplegen::Luma({rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]}))
                << "pixel " << k;
        EXPECT_NE(samplegen::FramePixels(6, colour), rgb); // frames differ from one another
    }
}

} // namespace

// Starts from eight plain records, with times 100 to 107 and inputs alternating 1 and 2, applies
// one edit of each kind, and reads the rewritten index back. The edits are spread out so that each
// one's effect can be seen separately.
TEST(SampleArchiveEdits, PausesJumpedStampsAndOfflineInputsChangeTheIndexAsAsked)
{
    ArchiveOptions options;
    options.frames = 8;
    options.width = 16;
    options.height = 16;
    options.inputs = 2;
    options.startTime = 100.0;
    options.timeStep = 1.0;
    TempDir dir;
    const std::string dat = dir.file("e.dat"), ind = dir.file("e.IND");
    const auto written = samplegen::WriteArchive(dat, ind, options);

    samplegen::IndexEdits edits;
    // The pause is given in seconds but frame times count days, so 86400 adds 1.0. It moves record
    // 4 and all later ones: 104 becomes 105 and 106 becomes 107.
    edits.gaps = {{4, 86400.0}}; // a day's pause before record 4
    // A stamp replaces one record's time, in the index's own unit, and does not shift its
    // neighbours: record 3 stays at 103.
    edits.stamps = {{2, 50.0}};  // record 2's clock jumped back
    // Both ends of the range are included, and only the named input is removed. Record 6 lies
    // within the range but belongs to input 1, so it stays.
    edits.drops = {{{5, 7, 2}}}; // input 2 offline from record 5 to 7 (records 5 and 7)
    const auto edited = samplegen::EditedRecords(written, edits);
    // Rewrites the index alone; the data file from WriteArchive is left as it was.
    samplegen::WriteIndexFile(ind, edited);

    const archive::ArchiveFile index = archive::OpenArchiveFile(ind);
    // Eight records less the two dropped. Fatal, because the loop below reads positions 0 to 5.
    ASSERT_EQ(archive::RecordCount(index), 6);
    const double expected[] = {100, 101, 50, 103, 105, 107}; // records 0 to 4 and 6
    const int inputs[] = {1, 2, 1, 2, 1, 1};
    for (int i = 0; i < 6; ++i) {
        archive::IndexRecord record;
        archive::ReadIndexRecord(index, i, record);
        EXPECT_DOUBLE_EQ(record.FrameTime(), expected[i]) << i;
        EXPECT_EQ(record.InputNo(), inputs[i]) << i;
    }
    // The frames stay where they were written.
    archive::IndexRecord last;
    // Position 5 now holds what was record 6. Its offset still skips over the bytes of dropped
    // record 5, so removing a record must not move the ones after it.
    archive::ReadIndexRecord(index, 5, last);
    EXPECT_EQ(last.DatOffset(), written[6].datOffset);
}
