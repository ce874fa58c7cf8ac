#pragma once
// What the time strip draws: for each input and each pixel column of a time
// view, how many records fall there, whether one of them is damaged or has a
// misplaced stamp, and whether the input was recording there at its pace. Built
// from the index in slices (Step), so the window keeps answering meanwhile;
// what it holds stays small whatever the record count. The last complete
// columns stay readable while anything is counted again, and records added to
// the index are added to them.
#include "archive/Archive.h"
#include "archive/IndexRecord.h"
#include "core/StampOrder.h"
#include "core/TimelineGaps.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace timeline {

inline constexpr int kInputLanes = 16; // inputs 1..16 have a lane each
inline constexpr int kOtherLane = 16;  // every other input number shares one
inline constexpr int kLaneCount = 17;  // the input lanes of one system

// Input 3 of one system and input 3 of another are different cameras, so each
// system has its own kLaneCount lanes: a slot, given in the order the systems
// first occur in the index. Past kOwnSystems systems (a damaged index may name
// any number of them), every further system shares one last slot, so the strip
// stays within kSystemSlots sets of lanes.
inline constexpr int kOwnSystems = 8;
inline constexpr int kSystemSlots = kOwnSystems + 1;
inline constexpr int kMaxLanes = kSystemSlots * kLaneCount;
using LaneSet = std::bitset<kMaxLanes>;

// The lane of an input number: 0..15 for inputs 1..16, kOtherLane otherwise.
constexpr int LaneOfInput(std::int32_t input)
{
    return input >= 1 && input <= kInputLanes ? input - 1 : kOtherLane;
}

// A lane of the strip is input lane inputLane of system slot slot; with one
// system, slot 0, the lanes are the input lanes themselves.
constexpr int LaneOf(int slot, int inputLane)
{
    return slot * kLaneCount + inputLane;
}
constexpr int SlotOfLane(int lane)
{
    return lane / kLaneCount;
}
constexpr int InputLaneOf(int lane)
{
    return lane % kLaneCount;
}

// A stamp whose key is key: for writing a time of the strip as the label does.
double OleDateOfKey(std::int64_t key);

// The stamps' rule is the export's too (core/StampOrder.h).
using ::ClassifyStamp;
using ::StampKind;

// DatOffset < 0, FrameSize <= 0, or the frame ending past the data file's end.
bool FrameOutsideData(const archive::IndexRecord &record, std::int64_t dataFileSize);

// The column of time t (milliseconds, as keys) in a view of `columns` columns
// from start over span: floor((t - start) / span * columns), the view's end in
// the last column; -1 outside. With span 0 only start itself is in column 0.
int ColumnOf(double t, double start, double span, int columns);

// The earliest whole millisecond that falls in column c or later.
std::int64_t FirstKeyOfColumn(double start, double span, int columns, int column);

// kRecording: no record of the input in the column, but its records before
// and after it lie within its gap threshold.
enum CellFlag : std::uint8_t { kHasGood = 1, kHasMisplaced = 2, kHasDamaged = 4, kRecording = 8 };

struct TimeAxis {
    bool valid = false; // at least one good stamp
    std::int64_t first = 0;
    std::int64_t last = 0;
};

class TimelineSummary {
public:
    TimelineSummary();

    // The archive to read (none: an empty summary), alive while attached.
    // Starts over; the failed frames are kept (see ForgetFailed).
    void Attach(const archive::Archive *archive);
    // Another archive is coming: its frames have not failed yet.
    void ForgetFailed() { failed_.clear(); }

    // Takes the files' sizes afresh. An index that shrank is read again from
    // the start; one that grew has its new records added once the running
    // build is over; a data file of another size has the view counted again.
    void CheckFiles();

    // A frame that failed to show: drawn as damaged from now on.
    void NoteFailed(std::int64_t recordNumber, const archive::IndexRecord &record);
    bool HasFailed(std::int64_t recordNumber) const;

    // The view the columns describe. The whole view follows the axis as it
    // grows; once the index is seen growing it leaves room after the axis' end.
    void SetWholeView(int columns);
    void SetView(double start, double span, int columns);

    // Reads up to maxRecords index records; true once everything is built.
    bool Step(std::int64_t maxRecords);
    bool Done() const { return phase_ == Phase::Done; }
    // Complete columns are there to draw (perhaps of an earlier view or size
    // while the current one is counted).
    bool Indexed() const { return shown_.valid; }
    int Percent() const;

    // The last complete columns: the axis of good stamps, the lanes that
    // occur, the view they were counted for, and each column.
    const TimeAxis &Axis() const { return shown_.axis; }
    const LaneSet &Lanes() const { return shown_.lanes; }        // bit n for lane n
    std::uint32_t LanesPresent() const { return shown_.inputs; } // bit LaneOfInput: in any system
    // The system slots that occur, and the system number of each (none for the
    // slot that every system past kOwnSystems shares).
    int Systems() const { return shown_.slotCount; }
    std::optional<std::int32_t> SystemOfSlot(int slot) const;
    // The lanes that occur in the order they are drawn: by system number (the
    // shared slot last), then by input lane; and each lane's place there (-1: absent).
    const std::vector<int> &LaneOrder() const { return shown_.order; }
    int RowOfLane(int lane) const;
    std::int64_t OffScale() const { return shown_.offScale; } // records with no place on the axis
    std::int64_t Records() const { return target_; }
    bool WholeView() const { return shown_.whole; }
    double ViewStart() const { return shown_.start; }
    double ViewSpan() const { return shown_.span; }
    int Columns() const { return shown_.columns; }
    std::uint32_t Count(int lane, int column) const;
    std::uint8_t Flags(int lane, int column) const;
    // The gap threshold the columns of a lane were drawn with (ms).
    std::int64_t GapThresholdOf(int lane) const;
    // For a column without a record of the lane: the input's last good stamp
    // before it and first after it (the axis' ends where it has none), read
    // from the index. Nothing while counting or for a column with a record.
    std::optional<std::pair<std::int64_t, std::int64_t>> GapAround(int lane, int column);

    // Bytes held: blocks, columns, intervals, read buffer, failed frames.
    std::size_t MemoryBytes() const;

private:
    // What the first pass keeps of a run of records, enough to classify any
    // record of it again and to skip it when it lies outside a view.
    struct Block {
        std::int64_t first = 0;
        std::int64_t count = 0;
        std::optional<std::int64_t> goodBefore; // last good stamp before the block
        std::int64_t minKey = 0, maxKey = 0;    // over records with a key
        bool anyKey = false;
        std::int64_t minGood = 0, maxGood = 0;
        bool anyGood = false;
        std::int64_t noKey = 0; // records without a key
        // Input lanes and system slots with a good stamp here: every lane with
        // one is among their pairs (GapAround skips a block only when it has none).
        std::uint32_t goodInputs = 0;
        std::uint16_t goodSlots = 0;
    };
    // What a record's fields and stamp come to, once its successor is known.
    struct Judged {
        std::int64_t number = 0;
        std::optional<std::int64_t> key;
        int lane = 0;
        int slot = 0; // of the lane's system, kept so no division finds it
        std::int64_t offset = 0;
        std::int32_t size = 0;
        StampKind kind = StampKind::Good;
    };
    // The last record, judged without a successor: one that comes may change its kind.
    struct Tail {
        bool valid = false;
        Judged record;
        std::optional<std::int64_t> lastGoodBefore;
        std::optional<std::int64_t> laneGoodBefore;
    };
    // Complete columns and what they were counted over.
    struct Picture {
        bool valid = false;
        TimeAxis axis;
        LaneSet lanes;
        int slotCount = 0;                 // system slots counted
        std::vector<std::int32_t> systems; // the system of each own slot
        std::uint32_t inputs = 0;          // input lanes in any slot
        std::vector<int> order;            // see LaneOrder
        std::vector<int> rows;             // see RowOfLane, a place per lane of the slots
        bool whole = true;
        double start = 0;
        double span = 0;
        int columns = 0;
        std::int64_t offScale = 0;
        std::vector<std::uint32_t> counts;
        std::vector<std::uint8_t> flags;
        std::vector<std::int64_t> thresholds;
    };
    enum class Phase { Indexing, Counting, Done };

    void RestartIndexing(std::int64_t count);
    void ResumeIndexing(std::int64_t count);
    void StartCounting(bool afterIndexing = false);
    void FinishIndexing();
    void FitWholeView();
    bool StepIndexing(std::int64_t &budget);
    bool StepCounting(std::int64_t &budget);
    void AddToBlock(std::int64_t number, std::optional<std::int64_t> key, int lane, int slot, StampKind kind);
    // The slot of a system in the first pass, given to it when it first occurs.
    int TakeSlot(std::int32_t system)
    {
        // Records of one system come in long runs.
        return lastSlot_ >= 0 && system == lastSystem_ ? lastSlot_ : NewSlot(system);
    }
    int NewSlot(std::int32_t system);
    // The slot of a system already given one; kNoSlot when it has none (its
    // records' lanes are then kMaxLanes or more, which nothing counts).
    static constexpr int kNoSlot = kSystemSlots;
    int SlotOf(std::int32_t system) const;
    int Slots() const { return static_cast<int>(systems_.size()) + (overflow_ ? 1 : 0); }
    // The shown columns take the first pass's systems and lanes, in their order.
    void ShowLanes();
    // The first pass's end of a record: its block, its input's intervals and,
    // while the columns are current, the columns.
    void Finish(const Judged &record);
    void Count(const Judged &record, std::vector<std::uint32_t> &counts, std::vector<std::uint8_t> &flags,
               std::int64_t &outsideAxis);
    void FinishCounting();
    // Good-stamp facts of block b read again (its last record was judged anew).
    void RescanGood(std::size_t b);
    // Calls f(Judged) for records [first, first + count) judged as the first pass
    // judges them, lastGood being the last good stamp before first; false when the file fell short.
    // With lastGoodAfter, the last good stamp up to first + count goes there.
    template <typename F>
    bool Judge(std::int64_t first, std::int64_t count, std::optional<std::int64_t> lastGood,
               std::vector<std::uint8_t> &buffer, F f,
               std::optional<std::int64_t> *lastGoodAfter = nullptr) const;
    // Reads records [first, first + count) into the buffer; false when the file delivered fewer.
    bool ReadRecords(std::int64_t first, std::int64_t count);
    mutable std::size_t dataPair_ = 0; // the pair DataSizeOf found last: counting goes in order
    const std::uint8_t *RecordBytes(std::int64_t i) const;

    // The data files' sizes, each pair's from its first record on.
    struct DataSizes {
        std::vector<std::int64_t> firstRecords;
        std::vector<std::int64_t> sizes;
        bool operator==(const DataSizes &) const = default;
    };
    DataSizes TakeDataSizes() const;
    // The size of the data file record number holds its frame in, counted with.
    std::int64_t DataSizeOf(std::int64_t number) const;

    const archive::Archive *archive_ = nullptr;
    Phase phase_ = Phase::Done;
    std::int64_t target_ = 0; // records being summarised
    DataSizes dataSizes_;     // the data files' sizes the columns were counted with
    bool grown_ = false;      // the index grew while building: add the new records afterwards
    bool dataChanged_ = false;
    bool growing_ = false; // the index grew since it was attached

    // First pass.
    std::vector<Block> blocks_;
    std::int64_t blockSize_;
    std::int64_t next_ = 0;                // next record to read
    std::optional<std::int64_t> lastGood_; // before the pending record
    bool pending_ = false;                 // record next_ - 1 waits for its successor
    Judged pendingRecord_;
    Tail tail_;
    std::vector<std::int32_t> systems_; // the system of each own slot, in the order they occurred
    bool overflow_ = false;             // the shared slot is in use
    std::int32_t lastSystem_ = 0;       // the system the last record named, and its slot
    int lastSlot_ = -1;
    LaneSet indexedLanes_;
    std::vector<IntervalHistogram> intervals_; // per lane of the slots
    std::vector<std::optional<std::int64_t>> laneLastGood_;
    bool live_ = false;    // this run of the first pass adds to the shown columns
    bool recount_ = false; // what it found needs the columns counted again
    std::optional<std::size_t> rescan_;
    std::int64_t indexedFrom_ = 0; // where this run of the first pass started, for the percentage

    // The view and its columns.
    bool whole_ = true;
    double viewStart_ = 0;
    double viewSpan_ = 0;
    int columns_ = 0;
    TimeAxis axis_;
    LaneSet lanes_;
    std::vector<std::uint32_t> counts_; // being counted
    std::vector<std::uint8_t> flags_;
    int countedSlots_ = 0;                                // system slots the columns have room for
    std::vector<std::int64_t> thresholds_;                // being counted with
    std::vector<std::optional<std::int64_t>> bridgeFrom_; // each lane's last good stamp counted
    std::vector<int> bridgePlace_;                        // and its place (see PlaceOf)
    std::int64_t outsideAxis_ = 0;             // records with a key off the axis, from the last whole count
    std::optional<std::int64_t> offAxisAbove_; // the least key counted off the axis past its end
    bool pastEnd_ = false;                     // a frame was counted past its data file's end
    Picture shown_;
    std::vector<std::size_t> plan_; // blocks the view needs
    std::size_t planAt_ = 0;
    std::int64_t planRecords_ = 0;
    std::int64_t planDone_ = 0;
    bool afterIndexing_ = false; // the count finishes a first pass: the second half of the percentage
    std::int64_t cursor_ = 0;    // next record to count in the current block
    std::optional<std::int64_t> countLastGood_;

    std::map<std::int64_t, std::int64_t> failed_; // first -> last of runs of failed records

    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> scratch_; // for GapAround
    std::int64_t bufferFirst_ = 0;
    std::int64_t bufferCount_ = 0;
};

} // namespace timeline
