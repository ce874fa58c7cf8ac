#include "core/TimelineSummary.h"

#include "core/TimeText.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace timeline {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kChunk = 4096;        // records per read
constexpr std::size_t kMaxBlocks = 4096;     // then neighbouring blocks are merged
constexpr std::int64_t kFirstBlockSize = 64; // records per block until merging starts
constexpr std::size_t kRecord = archive::kRecordSize;

struct Fields {
    std::int64_t offset;
    std::int32_t size;
    double time;
    std::int32_t input;
    std::int32_t system;
};

Fields FieldsOf(const std::uint8_t *record)
{
    return {archive::DatOffsetAt(record), archive::FrameSizeAt(record), archive::FrameTimeAt(record),
            archive::InputNoAt(record), archive::SystemNoAt(record)};
}

double TimeOf(const std::uint8_t *record)
{
    return archive::FrameTimeAt(record);
}

// The archive's own verdict; a frame of no bytes shows nothing either.
bool OutsideData(std::int64_t offset, std::int32_t size, std::int64_t dataFileSize)
{
    return size == 0 || archive::VerdictOf(offset, size, dataFileSize) != archive::FrameVerdict::InFile;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

double OleDateOfKey(std::int64_t key)
{
    const std::int64_t days = FloorDiv(key, kMsPerDay);
    const double fraction = static_cast<double>(key - days * kMsPerDay) / static_cast<double>(kMsPerDay);
    // Before day zero the fraction counts away from zero, as the label reads it.
    return days < 0 ? static_cast<double>(days) - fraction : static_cast<double>(days) + fraction;
}

bool FrameOutsideData(const archive::IndexRecord &record, std::int64_t dataFileSize)
{
    return OutsideData(record.DatOffset(), record.FrameSize(), dataFileSize);
}

int ColumnOf(double t, double start, double span, int columns)
{
    if (columns <= 0)
        return -1;
    if (!(span > 0))
        return t == start ? 0 : -1;
    const double end = start + span;
    if (t < start || t > end)
        return -1;
    if (t == end)
        return columns - 1;
    const double column = std::floor((t - start) / span * columns);
    return static_cast<int>(std::clamp(column, 0.0, static_cast<double>(columns - 1)));
}

std::int64_t FirstKeyOfColumn(double start, double span, int columns, int column)
{
    if (!(span > 0) || columns <= 0)
        return static_cast<std::int64_t>(std::ceil(start));
    std::int64_t key =
        static_cast<std::int64_t>(std::ceil(start + static_cast<double>(column) * span / columns));
    // The formula's rounding may disagree with the column's by a millisecond either way.
    for (int i = 0; i < 4 && ColumnOf(static_cast<double>(key - 1), start, span, columns) >= column; ++i)
        --key;
    for (int i = 0; i < 4; ++i) {
        const int at = ColumnOf(static_cast<double>(key), start, span, columns);
        if (at < 0 || at >= column)
            break;
        ++key;
    }
    return key;
}

TimelineSummary::TimelineSummary() : blockSize_(kFirstBlockSize) {}

void TimelineSummary::Attach(const archive::Archive *archive)
{
    archive_ = archive;
    outsideAxis_ = 0;
    grown_ = false;
    dataChanged_ = false;
    shown_ = Picture(); // another archive's columns are not drawn over this one
    growing_ = false;
    RestartIndexing(archive_ != nullptr ? archive_->Count() : 0);
}

TimelineSummary::DataSizes TimelineSummary::TakeDataSizes() const
{
    DataSizes taken;
    if (archive_ == nullptr)
        return taken;
    for (const archive::PairFiles &pair : archive_->Files()) {
        taken.firstRecords.push_back(pair.firstRecord);
        taken.sizes.push_back(pair.dataSize);
    }
    return taken;
}

std::int64_t TimelineSummary::DataSizeOf(std::int64_t number) const
{
    const std::vector<std::int64_t> &starts = dataSizes_.firstRecords;
    if (starts.empty())
        return 0;
    if (dataPair_ >= starts.size() || starts[dataPair_] > number ||
        (dataPair_ + 1 < starts.size() && starts[dataPair_ + 1] <= number)) {
        const auto after = std::upper_bound(starts.begin(), starts.end(), number);
        dataPair_ = after == starts.begin() ? 0 : static_cast<std::size_t>(after - starts.begin() - 1);
    }
    return dataSizes_.sizes[dataPair_];
}

void TimelineSummary::RestartIndexing(std::int64_t count)
{
    blocks_.clear();
    blockSize_ = kFirstBlockSize;
    next_ = 0;
    lastGood_.reset();
    pending_ = false;
    tail_ = Tail();
    systems_.clear();
    overflow_ = false;
    lastSlot_ = -1;
    indexedLanes_.reset();
    intervals_.clear();
    laneLastGood_.clear();
    live_ = false;
    recount_ = false;
    rescan_.reset();
    target_ = std::max<std::int64_t>(count, 0);
    indexedFrom_ = 0;
    phase_ = Phase::Indexing;
}

void TimelineSummary::ResumeIndexing(std::int64_t count)
{
    if (blocks_.empty() || target_ <= 0) {
        RestartIndexing(count);
        return;
    }
    // Reading goes on after the last record, which waits for its successor
    // again; the shown columns are current, so the new records go into them.
    target_ = count;
    indexedFrom_ = next_;
    live_ = shown_.valid && shown_.whole == whole_ && shown_.columns == columns_ && countedSlots_ == Slots();
    recount_ = false;
    phase_ = Phase::Indexing;
}

void TimelineSummary::CheckFiles()
{
    if (archive_ == nullptr)
        return;
    const std::int64_t count = archive_->Count();
    if (count < target_) {
        RestartIndexing(count); // shrank: nothing already read can be trusted to be there
        return;
    }
    if (count > target_) {
        growing_ = true;
        if (phase_ == Phase::Indexing)
            target_ = count;
        else if (phase_ == Phase::Done)
            ResumeIndexing(count);
        else
            grown_ = true;
    }
    const DataSizes dataSizes = TakeDataSizes();
    if (dataSizes == dataSizes_)
        return;
    // Smaller, or other pairs: what was counted may name bytes no longer there.
    bool shrank = dataSizes.firstRecords != dataSizes_.firstRecords;
    for (std::size_t i = 0; !shrank && i < dataSizes.sizes.size(); ++i)
        shrank = dataSizes.sizes[i] < dataSizes_.sizes[i];
    if (phase_ == Phase::Counting) {
        // What the count has judged so far was judged against the old sizes.
        if (shrank)
            StartCounting();
        else
            dataChanged_ = true;
        return;
    }
    // Data files that grew change nothing unless a frame was counted past its file's end.
    if (!shrank && !pastEnd_)
        dataSizes_ = dataSizes;
    else if (phase_ == Phase::Done)
        StartCounting();
    else
        recount_ = true; // once this run of the first pass is over
}

void TimelineSummary::NoteFailed(std::int64_t recordNumber, const archive::IndexRecord &record)
{
    if (recordNumber < 0 || HasFailed(recordNumber))
        return;
    // Runs of neighbouring failures are kept as one entry.
    std::int64_t first = recordNumber;
    std::int64_t last = recordNumber;
    auto after = failed_.upper_bound(recordNumber);
    if (after != failed_.end() && after->first == recordNumber + 1) {
        last = after->second;
        after = failed_.erase(after);
    }
    if (after != failed_.begin()) {
        auto before = std::prev(after);
        if (before->second == recordNumber - 1) {
            first = before->first;
            failed_.erase(before);
        }
    }
    failed_[first] = last;

    // Drawn at once where the shown columns have it; a running count sees it anyway.
    const TimeAxis &axis = shown_.axis;
    if (!shown_.valid || !axis.valid || recordNumber >= target_)
        return;
    const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
    if (!key || *key < axis.first || *key > axis.last)
        return;
    const int column = ColumnOf(static_cast<double>(*key), shown_.start, shown_.span, shown_.columns);
    if (column < 0)
        return;
    // The slot as the shown columns gave it.
    int slot = -1;
    for (std::size_t s = 0; s < shown_.systems.size() && slot < 0; ++s) {
        if (shown_.systems[s] == record.SystemNo())
            slot = static_cast<int>(s);
    }
    if (slot < 0 && shown_.slotCount > static_cast<int>(shown_.systems.size()))
        slot = kOwnSystems;
    if (slot < 0)
        return;
    const std::size_t at =
        static_cast<std::size_t>(LaneOf(slot, LaneOfInput(record.InputNo()))) * shown_.columns + column;
    if (at < shown_.counts.size() && shown_.counts[at] > 0)
        shown_.flags[at] |= kHasDamaged;
}

bool TimelineSummary::HasFailed(std::int64_t recordNumber) const
{
    auto run = failed_.upper_bound(recordNumber);
    if (run == failed_.begin())
        return false;
    --run;
    return recordNumber <= run->second;
}

void TimelineSummary::SetWholeView(int columns)
{
    whole_ = true;
    columns_ = std::max(columns, 0);
    if (phase_ == Phase::Indexing) {
        live_ = false; // the columns wanted are not the ones shown
        return;
    }
    FitWholeView();
    StartCounting();
}

void TimelineSummary::FitWholeView()
{
    // An index seen growing gets room after its last record, so the next records need no new layout.
    const double span = static_cast<double>(axis_.last - axis_.first);
    viewStart_ = static_cast<double>(axis_.first);
    viewSpan_ = growing_ ? GrowingSpan(span) : span;
}

void TimelineSummary::SetView(double start, double span, int columns)
{
    whole_ = false;
    viewStart_ = start;
    viewSpan_ = span;
    columns_ = std::max(columns, 0);
    if (phase_ == Phase::Indexing) {
        live_ = false;
        return;
    }
    StartCounting();
}

bool TimelineSummary::Step(std::int64_t maxRecords)
{
    CheckFiles();
    std::int64_t budget = maxRecords;
    while (budget > 0 && phase_ != Phase::Done) {
        if (phase_ == Phase::Indexing)
            StepIndexing(budget);
        else
            StepCounting(budget);
    }
    return phase_ == Phase::Done;
}

int TimelineSummary::Percent() const
{
    const auto share = [](std::int64_t done, std::int64_t total) {
        return total > 0 ? static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100)) : 100;
    };
    switch (phase_) {
    case Phase::Indexing: return share(next_ - indexedFrom_, target_ - indexedFrom_) / 2;
    case Phase::Counting:
        return afterIndexing_ ? 50 + share(planDone_, planRecords_) / 2 : share(planDone_, planRecords_);
    case Phase::Done: break;
    }
    return 100;
}

std::uint32_t TimelineSummary::Count(int lane, int column) const
{
    if (lane < 0 || column < 0 || column >= shown_.columns)
        return 0;
    const std::size_t at = static_cast<std::size_t>(lane) * shown_.columns + column;
    return at < shown_.counts.size() ? shown_.counts[at] : 0;
}

std::uint8_t TimelineSummary::Flags(int lane, int column) const
{
    if (lane < 0 || column < 0 || column >= shown_.columns)
        return 0;
    const std::size_t at = static_cast<std::size_t>(lane) * shown_.columns + column;
    return at < shown_.flags.size() ? shown_.flags[at] : 0;
}

std::int64_t TimelineSummary::GapThresholdOf(int lane) const
{
    return lane >= 0 && static_cast<std::size_t>(lane) < shown_.thresholds.size()
               ? shown_.thresholds[static_cast<std::size_t>(lane)]
               : kLeastGapMs;
}

std::optional<std::int32_t> TimelineSummary::SystemOfSlot(int slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= shown_.systems.size())
        return std::nullopt;
    return shown_.systems[static_cast<std::size_t>(slot)];
}

int TimelineSummary::RowOfLane(int lane) const
{
    if (lane < 0 || static_cast<std::size_t>(lane) >= shown_.rows.size())
        return -1;
    return shown_.rows[static_cast<std::size_t>(lane)];
}

int TimelineSummary::SlotOf(std::int32_t system) const
{
    for (std::size_t s = 0; s < systems_.size(); ++s) {
        if (systems_[s] == system)
            return static_cast<int>(s);
    }
    return overflow_ ? kOwnSystems : kNoSlot;
}

int TimelineSummary::NewSlot(std::int32_t system)
{
    int slot = SlotOf(system);
    if (slot == kNoSlot) {
        if (systems_.size() < static_cast<std::size_t>(kOwnSystems)) {
            systems_.push_back(system);
            slot = static_cast<int>(systems_.size()) - 1;
        } else {
            overflow_ = true;
            slot = kOwnSystems;
        }
        const auto lanes = static_cast<std::size_t>(Slots() * kLaneCount);
        intervals_.resize(lanes);
        laneLastGood_.resize(lanes);
        // The shown columns have no room for its lanes: counted again once this pass is over.
        if (live_)
            recount_ = true;
    }
    lastSystem_ = system;
    lastSlot_ = slot;
    return slot;
}

void TimelineSummary::ShowLanes()
{
    shown_.lanes = lanes_;
    shown_.slotCount = Slots();
    shown_.systems = systems_;
    // Own slots by their system's number, the shared one last; each slot's lanes by input.
    std::vector<int> byNumber(static_cast<std::size_t>(shown_.slotCount));
    for (std::size_t s = 0; s < byNumber.size(); ++s)
        byNumber[s] = static_cast<int>(s);
    std::sort(byNumber.begin(), byNumber.end(), [&](int a, int b) {
        const bool ownA = static_cast<std::size_t>(a) < systems_.size();
        const bool ownB = static_cast<std::size_t>(b) < systems_.size();
        if (ownA != ownB)
            return ownA;
        return ownA && systems_[static_cast<std::size_t>(a)] < systems_[static_cast<std::size_t>(b)];
    });
    shown_.order.clear();
    shown_.rows.assign(static_cast<std::size_t>(shown_.slotCount * kLaneCount), -1);
    shown_.inputs = 0;
    for (const int slot : byNumber) {
        for (int input = 0; input < kLaneCount; ++input) {
            const int lane = LaneOf(slot, input);
            if (!lanes_.test(static_cast<std::size_t>(lane)))
                continue;
            shown_.rows[static_cast<std::size_t>(lane)] = static_cast<int>(shown_.order.size());
            shown_.order.push_back(lane);
            shown_.inputs |= 1u << input;
        }
    }
}

std::size_t TimelineSummary::MemoryBytes() const
{
    constexpr std::size_t kMapNode = 64; // a red-black tree node holding two 64-bit numbers
    std::size_t intervals =
        intervals_.capacity() * sizeof(IntervalHistogram) +
        laneLastGood_.capacity() * sizeof(std::optional<std::int64_t>) +
        (thresholds_.capacity() + shown_.thresholds.capacity()) * sizeof(std::int64_t) +
        bridgeFrom_.capacity() * sizeof(std::optional<std::int64_t>) +
        (bridgePlace_.capacity() + shown_.order.capacity() + shown_.rows.capacity()) * sizeof(int);
    for (const IntervalHistogram &histogram : intervals_)
        intervals += histogram.MemoryBytes();
    return sizeof(*this) + blocks_.capacity() * sizeof(Block) +
           (counts_.capacity() + shown_.counts.capacity()) * sizeof(std::uint32_t) + flags_.capacity() +
           shown_.flags.capacity() + plan_.capacity() * sizeof(std::size_t) + buffer_.capacity() +
           scratch_.capacity() + intervals + failed_.size() * kMapNode;
}

bool TimelineSummary::ReadRecords(std::int64_t first, std::int64_t count)
{
    buffer_.resize(static_cast<std::size_t>(count) * kRecord);
    bufferFirst_ = first;
    bufferCount_ = archive_->Scan(first, count, buffer_.data());
    return bufferCount_ == count;
}

const std::uint8_t *TimelineSummary::RecordBytes(std::int64_t i) const
{
    return buffer_.data() + static_cast<std::size_t>(i - bufferFirst_) * kRecord;
}

void TimelineSummary::AddToBlock(std::int64_t number, std::optional<std::int64_t> key, int lane, int slot,
                                 StampKind kind)
{
    Block &block = blocks_[static_cast<std::size_t>(number / blockSize_)];
    ++block.count;
    indexedLanes_[static_cast<std::size_t>(lane)] = true;
    if (!key) {
        ++block.noKey;
        return;
    }
    block.minKey = block.anyKey ? std::min(block.minKey, *key) : *key;
    block.maxKey = block.anyKey ? std::max(block.maxKey, *key) : *key;
    block.anyKey = true;
    if (kind == StampKind::Good) {
        block.minGood = block.anyGood ? std::min(block.minGood, *key) : *key;
        block.maxGood = block.anyGood ? std::max(block.maxGood, *key) : *key;
        block.anyGood = true;
        block.goodInputs |= 1u << (lane - slot * kLaneCount);
        block.goodSlots = static_cast<std::uint16_t>(block.goodSlots | 1u << slot);
    }
}

void TimelineSummary::Finish(const Judged &record)
{
    AddToBlock(record.number, record.key, record.lane, record.slot, record.kind);
    if (record.kind == StampKind::Good) {
        std::optional<std::int64_t> &laneLast = laneLastGood_[static_cast<std::size_t>(record.lane)];
        if (laneLast)
            intervals_[static_cast<std::size_t>(record.lane)].Add(*record.key - *laneLast);
        laneLast = record.key;
        lastGood_ = record.key;
    }
    if (!live_ || recount_)
        return;
    // The shown columns take the record as a count would.
    if (record.kind == StampKind::Good) {
        axis_.first = axis_.valid ? std::min(axis_.first, *record.key) : *record.key;
        axis_.last = axis_.valid ? std::max(axis_.last, *record.key) : *record.key;
        axis_.valid = true;
    }
    lanes_.set(static_cast<std::size_t>(record.lane));
    Count(record, shown_.counts, shown_.flags, outsideAxis_);
}

template <typename F>
bool TimelineSummary::Judge(std::int64_t first, std::int64_t count, std::optional<std::int64_t> lastGood,
                            std::vector<std::uint8_t> &buffer, F f,
                            std::optional<std::int64_t> *lastGoodAfter) const
{
    // One record more where there is one: the last record's successor decides its stamp.
    const std::int64_t reading = count + (first + count < target_ ? 1 : 0);
    buffer.resize(static_cast<std::size_t>(reading) * kRecord);
    if (archive_->Scan(first, reading, buffer.data()) != reading)
        return false;
    const auto at = [&](std::int64_t i) {
        return buffer.data() + static_cast<std::size_t>(i - first) * kRecord;
    };
    std::optional<std::int64_t> key = FrameTimeKey(TimeOf(at(first)));
    std::int32_t system = FieldsOf(at(first)).system;
    int slot = SlotOf(system); // kNoSlot: the file changed under the first pass
    for (std::int64_t i = first; i < first + count; ++i) {
        std::optional<std::int64_t> nextKey;
        if (i + 1 < first + reading)
            nextKey = FrameTimeKey(TimeOf(at(i + 1)));
        const Fields fields = FieldsOf(at(i));
        if (fields.system != system) {
            system = fields.system;
            slot = SlotOf(system);
        }
        Judged record{i,
                      key,
                      LaneOf(slot, LaneOfInput(fields.input)),
                      slot,
                      fields.offset,
                      fields.size,
                      ClassifyStamp(lastGood, key, nextKey)};
        if (record.kind == StampKind::Good)
            lastGood = key;
        f(record);
        key = nextKey;
    }
    if (lastGoodAfter != nullptr)
        *lastGoodAfter = lastGood;
    return true;
}

bool TimelineSummary::StepIndexing(std::int64_t &budget)
{
    while (next_ < target_ && budget > 0) {
        const std::int64_t count = std::min({kChunk, target_ - next_, budget});
        if (!ReadRecords(next_, count)) {
            // The file lost records while being read: start over with what it holds now.
            RestartIndexing(archive_->Count());
            budget -= count;
            return false;
        }
        for (std::int64_t i = next_; i < next_ + count; ++i) {
            const Fields fields = FieldsOf(RecordBytes(i));
            const std::optional<std::int64_t> key = FrameTimeKey(fields.time);
            if (pending_) {
                if (tail_.valid) {
                    // The last record of the earlier run has its successor now.
                    const StampKind kind = ClassifyStamp(tail_.lastGoodBefore, pendingRecord_.key, key);
                    if (kind != tail_.record.kind) {
                        // Taken back: its interval, and its good stamp from its block and the columns.
                        const auto lane = static_cast<std::size_t>(tail_.record.lane);
                        if (tail_.laneGoodBefore)
                            intervals_[lane].Remove(*tail_.record.key - *tail_.laneGoodBefore);
                        laneLastGood_[lane] = tail_.laneGoodBefore;
                        lastGood_ = tail_.lastGoodBefore;
                        rescan_ = static_cast<std::size_t>(tail_.record.number / blockSize_);
                        recount_ = true;
                    }
                    tail_.valid = false;
                } else {
                    pendingRecord_.kind = ClassifyStamp(lastGood_, pendingRecord_.key, key);
                    Finish(pendingRecord_);
                }
            }
            if (i == static_cast<std::int64_t>(blocks_.size()) * blockSize_) {
                if (blocks_.size() == kMaxBlocks) {
                    // Full: pairs of blocks become one, so memory stays the same for any count.
                    for (std::size_t b = 0; b < kMaxBlocks / 2; ++b) {
                        Block merged = blocks_[2 * b];
                        const Block &second = blocks_[2 * b + 1];
                        merged.count += second.count;
                        merged.noKey += second.noKey;
                        merged.goodInputs |= second.goodInputs;
                        merged.goodSlots = static_cast<std::uint16_t>(merged.goodSlots | second.goodSlots);
                        if (second.anyKey) {
                            merged.minKey =
                                merged.anyKey ? std::min(merged.minKey, second.minKey) : second.minKey;
                            merged.maxKey =
                                merged.anyKey ? std::max(merged.maxKey, second.maxKey) : second.maxKey;
                            merged.anyKey = true;
                        }
                        if (second.anyGood) {
                            merged.minGood =
                                merged.anyGood ? std::min(merged.minGood, second.minGood) : second.minGood;
                            merged.maxGood =
                                merged.anyGood ? std::max(merged.maxGood, second.maxGood) : second.maxGood;
                            merged.anyGood = true;
                        }
                        blocks_[b] = merged;
                    }
                    blocks_.resize(kMaxBlocks / 2);
                    blockSize_ *= 2;
                    if (rescan_)
                        *rescan_ /= 2;
                }
                Block block;
                block.first = i;
                block.goodBefore = lastGood_;
                blocks_.push_back(block);
            }
            pending_ = true;
            const int slot = TakeSlot(fields.system);
            pendingRecord_ = {i,
                              key,
                              LaneOf(slot, LaneOfInput(fields.input)),
                              slot,
                              fields.offset,
                              fields.size,
                              StampKind::Good};
        }
        next_ += count;
        budget -= count;
    }
    if (next_ >= target_) {
        if (pending_ && !tail_.valid) {
            // The last record has no successor (yet): judged as it stands, and
            // judged again when one comes.
            tail_.valid = true;
            tail_.lastGoodBefore = lastGood_;
            tail_.laneGoodBefore = laneLastGood_[static_cast<std::size_t>(pendingRecord_.lane)];
            pendingRecord_.kind = ClassifyStamp(lastGood_, pendingRecord_.key, std::nullopt);
            tail_.record = pendingRecord_;
            Finish(pendingRecord_);
        }
        FinishIndexing();
    }
    return true;
}

void TimelineSummary::RescanGood(std::size_t b)
{
    if (b >= blocks_.size())
        return;
    Block &block = blocks_[b];
    block.anyGood = false;
    block.goodInputs = 0;
    block.goodSlots = 0;
    Judge(block.first, block.count, block.goodBefore, scratch_, [&](const Judged &record) {
        if (record.kind != StampKind::Good || record.lane >= kMaxLanes)
            return;
        block.minGood = block.anyGood ? std::min(block.minGood, *record.key) : *record.key;
        block.maxGood = block.anyGood ? std::max(block.maxGood, *record.key) : *record.key;
        block.anyGood = true;
        block.goodInputs |= 1u << (record.lane - record.slot * kLaneCount);
        block.goodSlots = static_cast<std::uint16_t>(block.goodSlots | 1u << record.slot);
    });
}

void TimelineSummary::FinishIndexing()
{
    if (rescan_) {
        RescanGood(*rescan_);
        rescan_.reset();
    }
    const TimeAxis before = shown_.axis; // what the shown columns were counted over
    axis_ = {};
    lanes_ = indexedLanes_;
    for (const Block &block : blocks_) {
        if (!block.anyGood)
            continue;
        axis_.first = axis_.valid ? std::min(axis_.first, block.minGood) : block.minGood;
        axis_.last = axis_.valid ? std::max(axis_.last, block.maxGood) : block.maxGood;
        axis_.valid = true;
    }
    std::vector<std::int64_t> thresholds(intervals_.size());
    for (std::size_t lane = 0; lane < thresholds.size(); ++lane)
        thresholds[lane] = GapThreshold(intervals_[lane].Median());

    if (live_) {
        // Records were added to the shown columns: they stand unless the axis
        // left the view, a threshold moved, or a record was judged anew.
        bool again = recount_ || !axis_.valid || !before.valid || axis_.first != before.first ||
                     (offAxisAbove_ && *offAxisAbove_ <= axis_.last) ||
                     shown_.thresholds.size() != thresholds.size();
        for (std::size_t lane = 0; lane < thresholds.size() && !again; ++lane)
            again = ThresholdMoved(shown_.thresholds[lane], thresholds[lane]);
        const bool outgrown = whole_ && static_cast<double>(axis_.last) > viewStart_ + viewSpan_;
        live_ = false;
        recount_ = false;
        if (!again && !outgrown) {
            std::int64_t noKey = 0;
            for (const Block &block : blocks_)
                noKey += block.noKey;
            shown_.axis = axis_;
            ShowLanes();
            shown_.offScale = noKey + outsideAxis_;
            phase_ = Phase::Done;
            return;
        }
        thresholds_ = thresholds;
        // Outgrown, or a stamp taken back: the whole view fits the axis again.
        if (whole_ && (outgrown || axis_.first != before.first || axis_.last < before.last))
            FitWholeView();
        StartCounting(true);
        return;
    }
    recount_ = false;
    thresholds_ = thresholds;
    if (whole_)
        FitWholeView();
    StartCounting(true);
}

void TimelineSummary::StartCounting(bool afterIndexing)
{
    afterIndexing_ = afterIndexing;
    dataSizes_ = TakeDataSizes();
    dataChanged_ = false;
    countedSlots_ = Slots();
    const auto lanes = static_cast<std::size_t>(countedSlots_ * kLaneCount);
    counts_.assign(lanes * static_cast<std::size_t>(columns_), 0);
    flags_.assign(counts_.size(), 0);
    thresholds_.resize(lanes, kLeastGapMs);
    bridgeFrom_.assign(lanes, std::nullopt);
    bridgePlace_.assign(lanes, 0);
    offAxisAbove_.reset();
    pastEnd_ = false;
    plan_.clear();
    planAt_ = 0;
    planRecords_ = 0;
    planDone_ = 0;
    if (whole_)
        outsideAxis_ = 0;
    if (!axis_.valid) {
        // No good stamp, no axis: every record with a key is off it.
        for (const Block &block : blocks_)
            outsideAxis_ += block.count - block.noKey;
    } else {
        // Records within a gap threshold of the view decide whether its edges were recording.
        std::int64_t widest = 0;
        for (const std::int64_t threshold : thresholds_)
            widest = std::max(widest, threshold);
        const double reach = static_cast<double>(widest);
        const double viewStart = viewStart_ - reach;
        const double viewEnd = viewStart_ + viewSpan_ + reach;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const Block &block = blocks_[b];
            if (!block.anyKey)
                continue;
            // The whole view also counts the records off the axis.
            const bool inView = static_cast<double>(block.maxKey) >= viewStart &&
                                static_cast<double>(block.minKey) <= viewEnd;
            if (whole_ || inView) {
                plan_.push_back(b);
                planRecords_ += block.count;
            }
        }
    }
    if (!plan_.empty()) {
        cursor_ = blocks_[plan_.front()].first;
        countLastGood_ = blocks_[plan_.front()].goodBefore;
        phase_ = Phase::Counting;
    } else {
        FinishCounting();
    }
}

void TimelineSummary::Count(const Judged &record, std::vector<std::uint32_t> &counts,
                            std::vector<std::uint8_t> &flags, std::int64_t &outsideAxis)
{
    if (!record.key || record.lane >= countedSlots_ * kLaneCount)
        return; // counted off the axis by the blocks; or of a system the columns have no room for
    const std::int64_t key = *record.key;
    const auto lane = static_cast<std::size_t>(record.lane);
    const bool onAxis = key >= axis_.first && key <= axis_.last;
    // The column once per record: -1 before the view, columns_ after it.
    const int place = onAxis ? PlaceOf(key, viewStart_, viewSpan_, columns_) : -1;
    if (record.kind == StampKind::Good) {
        // Columns between this and the input's last good stamp were recording when they are close.
        std::optional<std::int64_t> &from = bridgeFrom_[lane];
        if (from && key - *from <= thresholds_[lane]) {
            const ColumnRange between = ColumnsBetweenPlaces(bridgePlace_[lane], place, columns_);
            for (int column = between.first; column <= between.last; ++column)
                flags[lane * columns_ + column] |= kRecording;
        }
        from = key;
        bridgePlace_[lane] = place;
    }
    if (!onAxis) {
        if (whole_)
            ++outsideAxis;
        if (key > axis_.last)
            offAxisAbove_ = offAxisAbove_ ? std::min(*offAxisAbove_, key) : key;
        return;
    }
    if (place < 0 || place >= columns_)
        return;
    const std::size_t at = lane * columns_ + place;
    ++counts[at];
    const std::int64_t dataSize = DataSizeOf(record.number);
    const bool outside = OutsideData(record.offset, record.size, dataSize);
    // Only a frame that starts in its file and runs past its end may fit once the file grows.
    if (outside && record.offset >= 0 && record.size > 0 && record.offset <= dataSize)
        pastEnd_ = true;
    const bool damaged = outside || (!failed_.empty() && HasFailed(record.number));
    flags[at] |= damaged ? kHasDamaged : record.kind == StampKind::Good ? kHasGood : kHasMisplaced;
}

bool TimelineSummary::StepCounting(std::int64_t &budget)
{
    while (planAt_ < plan_.size() && budget > 0) {
        const Block &block = blocks_[plan_[planAt_]];
        const std::int64_t end = block.first + block.count;
        const std::int64_t count = std::min({kChunk, end - cursor_, budget});
        std::optional<std::int64_t> lastGood = countLastGood_;
        const bool read = Judge(
            cursor_, count, countLastGood_, buffer_,
            [&](const Judged &record) { Count(record, counts_, flags_, outsideAxis_); }, &lastGood);
        if (!read) {
            RestartIndexing(archive_->Count());
            budget -= count;
            return false;
        }
        countLastGood_ = lastGood;
        cursor_ += count;
        planDone_ += count;
        budget -= count;
        if (cursor_ >= end && ++planAt_ < plan_.size()) {
            const std::size_t b = plan_[planAt_];
            cursor_ = blocks_[b].first;
            countLastGood_ = blocks_[b].goodBefore;
            // Records skipped in between: no interval runs across them.
            if (!whole_ && b != plan_[planAt_ - 1] + 1)
                std::fill(bridgeFrom_.begin(), bridgeFrom_.end(), std::nullopt);
        }
    }
    if (planAt_ >= plan_.size())
        FinishCounting();
    return true;
}

void TimelineSummary::FinishCounting()
{
    phase_ = Phase::Done;
    // The count becomes what is shown.
    std::int64_t noKey = 0;
    for (const Block &block : blocks_)
        noKey += block.noKey;
    shown_.valid = true;
    shown_.axis = axis_;
    ShowLanes();
    shown_.whole = whole_;
    shown_.start = viewStart_;
    shown_.span = viewSpan_;
    shown_.columns = columns_;
    shown_.offScale = noKey + outsideAxis_;
    shown_.thresholds = thresholds_;
    shown_.counts.swap(counts_);
    shown_.flags.swap(flags_);
    // Later records continue from the last block's end only when the count reached it.
    if (!whole_ && (plan_.empty() || plan_.back() + 1 != blocks_.size()))
        std::fill(bridgeFrom_.begin(), bridgeFrom_.end(), std::nullopt);
    // What changed while counting is taken up now.
    if (grown_ || dataChanged_) {
        grown_ = false;
        dataChanged_ = false;
        CheckFiles();
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> TimelineSummary::GapAround(int lane, int column)
{
    if (phase_ != Phase::Done || !shown_.valid || !shown_.axis.valid || lane < 0 ||
        lane >= shown_.slotCount * kLaneCount || column < 0 || column >= shown_.columns ||
        archive_ == nullptr)
        return std::nullopt;
    if (Count(lane, column) > 0 || (Flags(lane, column) & kRecording))
        return std::nullopt;
    const std::int64_t from = FirstKeyOfColumn(shown_.start, shown_.span, shown_.columns, column);
    const std::int64_t to = column + 1 < shown_.columns
                                ? FirstKeyOfColumn(shown_.start, shown_.span, shown_.columns, column + 1)
                                : static_cast<std::int64_t>(std::floor(shown_.start + shown_.span)) + 1;
    if (from > shown_.axis.last)
        return std::nullopt; // past the recording's end: not a gap, only room to grow
    const std::uint32_t inputBit = 1u << InputLaneOf(lane);
    const std::uint32_t slotBit = 1u << SlotOfLane(lane);
    const auto mayHold = [&](const Block &block) {
        return (block.goodInputs & inputBit) && (block.goodSlots & slotBit);
    };
    // Good stamps rise with the record number, so blocks are searched outwards from the column.
    std::optional<std::int64_t> before;
    std::optional<std::int64_t> after;
    const auto scan = [&](std::size_t b) {
        const Block &block = blocks_[b];
        return Judge(block.first, block.count, block.goodBefore, scratch_, [&](const Judged &record) {
            if (record.kind != StampKind::Good || record.lane != lane)
                return;
            if (*record.key < from)
                before = record.key;
            else if (*record.key >= to && !after)
                after = record.key;
        });
    };
    std::size_t split = 0; // first block with good stamps from `from` on
    while (split < blocks_.size() && !(blocks_[split].anyGood && blocks_[split].maxGood >= from))
        ++split;
    for (std::size_t b = split + 1; b-- > 0 && !before;) {
        if (b < blocks_.size() && mayHold(blocks_[b]) && !scan(b))
            return std::nullopt;
    }
    for (std::size_t b = split; b < blocks_.size() && !after; ++b) {
        if (mayHold(blocks_[b]) && !scan(b))
            return std::nullopt;
    }
    return std::make_pair(before.value_or(shown_.axis.first), after.value_or(shown_.axis.last));
}

} // namespace timeline
