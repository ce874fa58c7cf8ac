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
};

Fields FieldsOf(const std::uint8_t *record)
{
    return {archive::DatOffsetAt(record), archive::FrameSizeAt(record), archive::FrameTimeAt(record),
            archive::InputNoAt(record)};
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

int LaneOfInput(std::int32_t input)
{
    return input >= 1 && input <= kInputLanes ? input - 1 : kOtherLane;
}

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
    // The last block is read again: its last record now has a successor.
    const std::size_t last = static_cast<std::size_t>((target_ - 1) / blockSize_);
    const Block kept = blocks_[std::min(last, blocks_.size() - 1)];
    blocks_.resize(std::min(last, blocks_.size() - 1));
    next_ = kept.first;
    lastGood_ = kept.goodBefore;
    pending_ = false;
    target_ = count;
    indexedFrom_ = next_;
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
        if (phase_ == Phase::Indexing)
            target_ = count;
        else if (phase_ == Phase::Done)
            ResumeIndexing(count);
        else
            grown_ = true;
    }
    const DataSizes dataSizes = TakeDataSizes();
    if (!(dataSizes == dataSizes_)) {
        // Smaller, or other pairs: what was counted may name bytes no longer there.
        bool shrank = dataSizes.firstRecords != dataSizes_.firstRecords;
        for (std::size_t i = 0; !shrank && i < dataSizes.sizes.size(); ++i)
            shrank = dataSizes.sizes[i] < dataSizes_.sizes[i];
        if (phase_ == Phase::Done || (phase_ == Phase::Counting && shrank))
            StartCounting();
        else if (phase_ == Phase::Counting)
            dataChanged_ = true;
    }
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

    // Drawn at once where the counted view shows it; a running count sees it anyway.
    if (phase_ != Phase::Done || !axis_.valid || recordNumber >= target_)
        return;
    const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
    if (!key || *key < axis_.first || *key > axis_.last)
        return;
    const int column = ColumnOf(static_cast<double>(*key), viewStart_, viewSpan_, columns_);
    if (column < 0)
        return;
    const std::size_t at = static_cast<std::size_t>(LaneOfInput(record.InputNo())) * columns_ + column;
    if (counts_[at] > 0)
        flags_[at] |= kHasDamaged;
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
    if (phase_ != Phase::Indexing) {
        viewStart_ = static_cast<double>(axis_.first);
        viewSpan_ = static_cast<double>(axis_.last - axis_.first);
        StartCounting();
    }
}

void TimelineSummary::SetView(double start, double span, int columns)
{
    whole_ = false;
    viewStart_ = start;
    viewSpan_ = span;
    columns_ = std::max(columns, 0);
    if (phase_ != Phase::Indexing)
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

std::int64_t TimelineSummary::OffScale() const
{
    std::int64_t noKey = 0;
    for (const Block &block : blocks_)
        noKey += block.noKey;
    return noKey + outsideAxis_;
}

std::uint32_t TimelineSummary::Count(int lane, int column) const
{
    if (lane < 0 || lane >= kLaneCount || column < 0 || column >= columns_ || counts_.empty())
        return 0;
    return counts_[static_cast<std::size_t>(lane) * columns_ + column];
}

std::uint8_t TimelineSummary::Flags(int lane, int column) const
{
    if (lane < 0 || lane >= kLaneCount || column < 0 || column >= columns_ || flags_.empty())
        return 0;
    return flags_[static_cast<std::size_t>(lane) * columns_ + column];
}

std::size_t TimelineSummary::MemoryBytes() const
{
    constexpr std::size_t kMapNode = 64; // a red-black tree node holding two 64-bit numbers
    return sizeof(*this) + blocks_.capacity() * sizeof(Block) + counts_.capacity() * sizeof(std::uint32_t) +
           flags_.capacity() + plan_.capacity() * sizeof(std::size_t) + buffer_.capacity() +
           failed_.size() * kMapNode;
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

void TimelineSummary::AddToBlock(std::int64_t number, std::optional<std::int64_t> key, int lane,
                                 StampKind kind)
{
    Block &block = blocks_[static_cast<std::size_t>(number / blockSize_)];
    ++block.count;
    block.lanes |= 1u << lane;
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
    }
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
            const Fields record = FieldsOf(RecordBytes(i));
            const std::optional<std::int64_t> key = FrameTimeKey(record.time);
            if (pending_) {
                const StampKind kind = ClassifyStamp(lastGood_, pendingKey_, key);
                AddToBlock(i - 1, pendingKey_, pendingLane_, kind);
                if (kind == StampKind::Good)
                    lastGood_ = pendingKey_;
            }
            if (i == static_cast<std::int64_t>(blocks_.size()) * blockSize_) {
                if (blocks_.size() == kMaxBlocks) {
                    // Full: pairs of blocks become one, so memory stays the same for any count.
                    for (std::size_t b = 0; b < kMaxBlocks / 2; ++b) {
                        Block merged = blocks_[2 * b];
                        const Block &second = blocks_[2 * b + 1];
                        merged.count += second.count;
                        merged.noKey += second.noKey;
                        merged.lanes |= second.lanes;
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
                }
                Block block;
                block.first = i;
                block.goodBefore = lastGood_;
                blocks_.push_back(block);
            }
            pending_ = true;
            pendingKey_ = key;
            pendingLane_ = LaneOfInput(record.input);
        }
        next_ += count;
        budget -= count;
    }
    if (next_ >= target_) {
        if (pending_) {
            // The last record has no successor (yet).
            const StampKind kind = ClassifyStamp(lastGood_, pendingKey_, std::nullopt);
            AddToBlock(next_ - 1, pendingKey_, pendingLane_, kind);
            pending_ = false;
        }
        FinishIndexing();
    }
    return true;
}

void TimelineSummary::FinishIndexing()
{
    axis_ = {};
    lanes_ = 0;
    for (const Block &block : blocks_) {
        lanes_ |= block.lanes;
        if (!block.anyGood)
            continue;
        axis_.first = axis_.valid ? std::min(axis_.first, block.minGood) : block.minGood;
        axis_.last = axis_.valid ? std::max(axis_.last, block.maxGood) : block.maxGood;
        axis_.valid = true;
    }
    if (whole_) {
        viewStart_ = static_cast<double>(axis_.first);
        viewSpan_ = static_cast<double>(axis_.last - axis_.first);
    }
    StartCounting(true);
}

void TimelineSummary::StartCounting(bool afterIndexing)
{
    afterIndexing_ = afterIndexing;
    dataSizes_ = TakeDataSizes();
    dataChanged_ = false;
    counts_.assign(static_cast<std::size_t>(kLaneCount) * columns_, 0);
    flags_.assign(counts_.size(), 0);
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
        const double viewEnd = viewStart_ + viewSpan_;
        for (std::size_t b = 0; b < blocks_.size(); ++b) {
            const Block &block = blocks_[b];
            if (!block.anyKey)
                continue;
            // The whole view also counts the records off the axis.
            const bool inView = static_cast<double>(block.maxKey) >= viewStart_ &&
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
    }
    phase_ = plan_.empty() ? Phase::Done : Phase::Counting;
}

void TimelineSummary::Count(std::int64_t number, const std::uint8_t *bytes, std::optional<std::int64_t> key,
                            StampKind kind)
{
    if (!key)
        return; // counted off the axis by the blocks
    if (*key < axis_.first || *key > axis_.last) {
        if (whole_)
            ++outsideAxis_;
        return;
    }
    const int column = ColumnOf(static_cast<double>(*key), viewStart_, viewSpan_, columns_);
    if (column < 0)
        return;
    const Fields record = FieldsOf(bytes);
    const std::size_t at = static_cast<std::size_t>(LaneOfInput(record.input)) * columns_ + column;
    ++counts_[at];
    const bool damaged = OutsideData(record.offset, record.size, DataSizeOf(number)) ||
                         (!failed_.empty() && HasFailed(number));
    flags_[at] |= damaged ? kHasDamaged : kind == StampKind::Good ? kHasGood : kHasMisplaced;
}

bool TimelineSummary::StepCounting(std::int64_t &budget)
{
    while (planAt_ < plan_.size() && budget > 0) {
        const Block &block = blocks_[plan_[planAt_]];
        const std::int64_t end = block.first + block.count;
        const std::int64_t count = std::min({kChunk, end - cursor_, budget});
        // One record more where there is one: the last record's successor decides its stamp.
        const std::int64_t reading = count + (cursor_ + count < target_ ? 1 : 0);
        if (!ReadRecords(cursor_, reading)) {
            RestartIndexing(archive_->Count());
            budget -= count;
            return false;
        }
        std::optional<std::int64_t> key = FrameTimeKey(TimeOf(RecordBytes(cursor_)));
        for (std::int64_t i = cursor_; i < cursor_ + count; ++i) {
            std::optional<std::int64_t> nextKey;
            if (i + 1 < cursor_ + reading)
                nextKey = FrameTimeKey(TimeOf(RecordBytes(i + 1)));
            const StampKind kind = ClassifyStamp(countLastGood_, key, nextKey);
            Count(i, RecordBytes(i), key, kind);
            if (kind == StampKind::Good)
                countLastGood_ = key;
            key = nextKey;
        }
        cursor_ += count;
        planDone_ += count;
        budget -= count;
        if (cursor_ >= end && ++planAt_ < plan_.size()) {
            cursor_ = blocks_[plan_[planAt_]].first;
            countLastGood_ = blocks_[plan_[planAt_]].goodBefore;
        }
    }
    if (planAt_ >= plan_.size()) {
        phase_ = Phase::Done;
        // What changed while counting is taken up now.
        if (grown_ || dataChanged_) {
            grown_ = false;
            dataSizes_.sizes.assign(dataSizes_.sizes.size(), -1); // taken afresh below
            CheckFiles();
        }
    }
    return true;
}

} // namespace timeline
