#pragma once
// What the time strip draws: for each input and each pixel column of a time
// view, how many records fall there and whether one of them is damaged or has
// a misplaced stamp. Built from the index in slices (Step), so the window keeps
// answering meanwhile; what it holds stays small whatever the record count.
#include "archive/Archive.h"
#include "archive/IndexRecord.h"
#include "core/StampOrder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace timeline {

inline constexpr int kInputLanes = 16; // inputs 1..16 have a lane each
inline constexpr int kOtherLane = 16;  // every other input number shares one
inline constexpr int kLaneCount = 17;

// The lane of an input number: 0..15 for inputs 1..16, kOtherLane otherwise.
int LaneOfInput(std::int32_t input);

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

enum CellFlag : std::uint8_t { kHasGood = 1, kHasMisplaced = 2, kHasDamaged = 4 };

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

    // The view the columns describe. The whole view follows the axis as it grows.
    void SetWholeView(int columns);
    void SetView(double start, double span, int columns);

    // Reads up to maxRecords index records; true once everything is built.
    bool Step(std::int64_t maxRecords);
    bool Done() const { return phase_ == Phase::Done; }
    // The first pass is over: the axis and the lanes are known.
    bool Indexed() const { return phase_ != Phase::Indexing; }
    int Percent() const;

    // Once built: the axis of good stamps, the lanes that occur, the view.
    const TimeAxis &Axis() const { return axis_; }
    std::uint32_t LanesPresent() const { return lanes_; } // bit n for lane n
    std::int64_t OffScale() const;                        // records with no place on the axis
    std::int64_t Records() const { return target_; }
    bool WholeView() const { return whole_; }
    double ViewStart() const { return viewStart_; }
    double ViewSpan() const { return viewSpan_; }
    int Columns() const { return columns_; }
    std::uint32_t Count(int lane, int column) const;
    std::uint8_t Flags(int lane, int column) const;

    // Bytes held: blocks, columns, read buffer, failed frames.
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
        std::uint32_t lanes = 0;
    };
    enum class Phase { Indexing, Counting, Done };

    void RestartIndexing(std::int64_t count);
    void ResumeIndexing(std::int64_t count);
    void StartCounting(bool afterIndexing = false);
    void FinishIndexing();
    bool StepIndexing(std::int64_t &budget);
    bool StepCounting(std::int64_t &budget);
    void AddToBlock(std::int64_t number, std::optional<std::int64_t> key, int lane, StampKind kind);
    void Count(std::int64_t number, const std::uint8_t *bytes, std::optional<std::int64_t> key,
               StampKind kind);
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

    // First pass.
    std::vector<Block> blocks_;
    std::int64_t blockSize_;
    std::int64_t next_ = 0;                // next record to read
    std::optional<std::int64_t> lastGood_; // before the pending record
    bool pending_ = false;                 // record next_ - 1 waits for its successor
    std::optional<std::int64_t> pendingKey_;
    int pendingLane_ = 0;
    std::int64_t indexedFrom_ = 0; // where this run of the first pass started, for the percentage

    // The view and its columns.
    bool whole_ = true;
    double viewStart_ = 0;
    double viewSpan_ = 0;
    int columns_ = 0;
    TimeAxis axis_;
    std::uint32_t lanes_ = 0;
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint8_t> flags_;
    std::int64_t outsideAxis_ = 0;  // records with a key off the axis, from the last whole count
    std::vector<std::size_t> plan_; // blocks the view needs
    std::size_t planAt_ = 0;
    std::int64_t planRecords_ = 0;
    std::int64_t planDone_ = 0;
    bool afterIndexing_ = false; // the count finishes a first pass: the second half of the percentage
    std::int64_t cursor_ = 0;    // next record to count in the current block
    std::optional<std::int64_t> countLastGood_;

    std::map<std::int64_t, std::int64_t> failed_; // first -> last of runs of failed records

    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferFirst_ = 0;
    std::int64_t bufferCount_ = 0;
};

} // namespace timeline
