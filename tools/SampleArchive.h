#pragma once
// Writes deterministic sample archives (a .dat of JPEG frames and its .IND)
// for tests, benchmarks and trying the viewer. Encodes with libjpeg.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace samplegen {

enum class FrameDamage {
    None,
    PastEnd,      // the record's range reaches past the end of the data file
    Truncated,    // JPEG bytes cut mid-scan
    NotJpeg,      // random bytes
    ZeroSize,     // FrameSize 0
    NegativeSize, // FrameSize -1
    FailsAtEnd,   // every row decodes, then a second frame header before the end makes the decoder fail
};

enum class Content {
    Blocks,        // a distinct solid colour per frame with the record number in large blocks
    GradientNoise, // a gradient plus noise in every pixel: the decoder's worst case
    Scene,         // what a fixed camera sees: sky, a facade, a road, a few moving shapes, mild sensor noise
    // The same street standing still, its light drifting slowly over the whole
    // frame, sensor noise; an object crosses a region only during the events.
    SceneEvents,
};

// An object that enters a region of one input's frames at record `enter` and
// leaves it after record `leave`, crossing it meanwhile (frame pixels).
struct SceneEvent {
    int input = 1;
    int enter = 0, leave = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

struct ArchiveOptions {
    int frames = 10;
    int width = 320;
    int height = 240;
    bool grey = false;
    int quality = 85;
    bool progressive = false;
    Content content = Content::Blocks;
    double startTime = 38051.58829861111; // 2004-03-05 14:07:09
    double timeStep = 1.0 / 86400.0;      // one second
    int inputs = 1;                       // InputNo cycles 1..inputs
    int systemNo = 1;
    std::map<int, FrameDamage> damage; // record number -> damage
    std::uint8_t filler = 0;           // written into every record's uninterpreted bytes
    std::vector<SceneEvent> events;    // Content::SceneEvents only
};

// `perInput` events for each input, spread evenly over the records, each
// lasting `length` of its input's frames, crossing the road (a car) or the
// pavement (a person) by turns.
std::vector<SceneEvent> SpreadSceneEvents(const ArchiveOptions &options, int perInput, int length);

// The truth as a small text file: a header line, then per event
// "input<TAB>enter<TAB>leave<TAB>x<TAB>y<TAB>width<TAB>height".
void WriteSceneTruth(const std::string &path, const std::vector<SceneEvent> &events);

// Whether record i shows an object (of its own input) under Content::SceneEvents.
bool InSceneEvent(int record, const ArchiveOptions &options);

struct ArchiveRecord {
    std::int64_t datOffset = 0;
    std::int32_t frameSize = 0;
    double frameTime = 0;
    std::int32_t inputNo = 0;
    std::int32_t systemNo = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// The background colour of frame i under Content::Blocks (grey frames use its luma).
// Neighbouring frames differ in luma by 44 and clearly in hue; channels stay within
// 16..239 so compression never clips them. Colours repeat every 48 frames.
Rgb FrameColour(int frame);

// The colour the record number is drawn in: dark on light backgrounds, light on dark.
Rgb DigitColour(int frame);

// 8-bit luma as grey frames use it (BT.601 weights).
std::uint8_t Luma(Rgb colour);

// Under Content::Blocks the record number is drawn only in the band below 5/8 of
// the height; every pixel above it (the top-left quarter and the centre included)
// is pure background. True for pixels in that area.
bool InBackgroundArea(int x, int y, int width, int height);

// Interleaved 8-bit pixels (1 or 3 components per pixel) of frame i.
std::vector<std::uint8_t> FramePixels(int frame, const ArchiveOptions &options);

// Encodes pixels (components 1, 3, or 4 for Adobe CMYK) as JPEG. Four-component
// input is taken as Adobe CMYK JPEGs store it, inverted: 255 means no ink, so
// (255,255,255,255) is white and a reader gets R = C*K/255. Throws
// std::invalid_argument for bad arguments, std::runtime_error if libjpeg fails.
std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t *pixels, int width, int height, int components,
                                     int quality, bool progressive = false, int restartInterval = 0);

// The 51-byte image of a record; filler goes into bytes 12..20 and 37..50.
std::array<std::uint8_t, 51> EncodeIndexRecord(const ArchiveRecord &record, std::uint8_t filler = 0);

// Writes both files (overwriting) and returns the records as written. Frames lie
// back to back in the data file. Damaged records: PastEnd keeps its frame's bytes
// but its FrameSize runs 16 bytes past the data file's end; Truncated stores the
// first 60% of the JPEG (cut inside the entropy-coded data, no EOI); NotJpeg stores
// random bytes that do not start with FF D8; ZeroSize and NegativeSize store no
// bytes. Throws std::invalid_argument for bad options, std::runtime_error on I/O.
std::vector<ArchiveRecord> WriteArchive(const std::string &datPath, const std::string &indPath,
                                        const ArchiveOptions &options);

// Changes to a written archive's index, for the troubles of a real recording.
struct IndexEdits {
    std::vector<std::pair<int, double>> gaps;   // from record N on, stamped this many seconds later (a pause)
    std::vector<std::pair<int, double>> stamps; // record N gets this stamp (a clock that jumped)
    struct Drop {
        int first = 0, last = 0,
            input = 0; // records first..last of this input leave the index (input offline)
    };
    std::vector<Drop> drops;
    bool empty() const { return gaps.empty() && stamps.empty() && drops.empty(); }
};

// The records after the edits, in index order; record numbers in the edits are the originals.
std::vector<ArchiveRecord> EditedRecords(std::vector<ArchiveRecord> records, const IndexEdits &edits);

// Writes (overwriting) an index of exactly these records. Throws std::runtime_error on I/O.
void WriteIndexFile(const std::string &path, const std::vector<ArchiveRecord> &records,
                    std::uint8_t filler = 0);

// One recording split into pairs, as a recorder starting a new pair now and
// then writes it: <base>_01.dat/.IND, <base>_02.dat/.IND, ... in folder, each
// holding its share of the records (frames and stamps as one WriteArchive of
// options gives them, offsets within its own data file). Pair k (from 0) has
// its stamps moved k * overlapSeconds earlier (overlapping the pair before it
// when positive); with secondSystem set, every second pair is that system's.
// Returns each pair's records as written. Throws as WriteArchive does.
struct PairFileNames {
    std::string dataFile;
    std::string indexFile;
};
std::vector<std::vector<ArchiveRecord>> WritePairs(const std::string &folder, const std::string &base,
                                                   const ArchiveOptions &options, int pairs,
                                                   double overlapSeconds = 0, int secondSystem = 0,
                                                   std::vector<PairFileNames> *names = nullptr);

} // namespace samplegen
