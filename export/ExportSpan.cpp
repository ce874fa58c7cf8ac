/*
 * Finds the index records that belong to a stretch of time and gathers them into runs of record
 * numbers. StretchScan reads through IndexScan, passes over other inputs and holds one record
 * back, so that StretchSelector gets each key together with the next one. The selector settles a
 * record as inside or outside, or lets it wait for a later one to decide. Records must come in
 * ascending order, and the runs are complete only after Finish.
 */
#include "export/ExportSpan.h"

#include "archive/ArchiveError.h"
#include "core/TimeText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kRecordsPerBlock = 4096; // about 200 KiB of index per read

// Division rounds toward zero, so a negative key with a remainder goes one second lower: -1500
// gives -1, then -2, so -2000.
std::int64_t FloorToSecond(std::int64_t key)
{
    std::int64_t second = key / kMsPerSecond;
    if (key % kMsPerSecond < 0)
        --second;
    return second * kMsPerSecond;
}

} // namespace

std::int64_t WholeSecondOf(std::int64_t key)
{
    return FloorToSecond(key);
}

// The end is exclusive: 5250 gives 6000. Where adding a second would overflow, the start of the
// second is returned.
std::int64_t EndOfSecond(std::int64_t toKey)
{
    const std::int64_t start = FloorToSecond(toKey);
    return start > std::numeric_limits<std::int64_t>::max() - kMsPerSecond ? start : start + kMsPerSecond;
}

bool FromAfterTo(std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey)
{
    return fromKey && toKey && *fromKey >= EndOfSecond(*toKey);
}

StretchTimes TimesOf(std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey)
{
    StretchTimes times;
    times.from = fromKey;
    if (toKey)
        times.end = EndOfSecond(*toKey);
    return times;
}

// A misplaced stamp within the times still counts as inside; the flag only makes an outside one
// undecided.
StampPlace PlaceOfStamp(std::optional<std::int64_t> key, bool misplaced, const StretchTimes &times)
{
    if (!key)
        return StampPlace::Loose;
    if (times.Contains(*key))
        return StampPlace::Inside;
    return misplaced ? StampPlace::Loose : StampPlace::Outside;
}

StretchSelector::StretchSelector(StretchTimes times) : times_(times), lastSettledInside_(!times.from) {}

// Spans are half-open and may cover records of other inputs: 4 and 7 of the chosen input make {4,
// 8} with a count of 2, so the count is kept apart.
void StretchSelector::Append(std::int64_t first, std::int64_t last, std::int64_t count)
{
    if (runOpen_ && !runs_.empty())
        runs_.back().end = last + 1;
    else
        runs_.push_back(RecordSpan{first, last + 1});
    runOpen_ = true;
    counted_ += count;
}

void StretchSelector::Add(std::int64_t number, std::optional<std::int64_t> key,
                          std::optional<std::int64_t> nextKey)
{
    const bool misplaced = rule_.Misplaced(key, nextKey);
    const StampPlace place = PlaceOfStamp(key, misplaced, times_);
    if (place == StampPlace::Loose) {
        if (waitingCount_++ == 0)
            waitingFirst_ = number;
        waitingLast_ = number;
        return;
    }
    const bool inside = place == StampPlace::Inside;
    // Loose records are taken only between two inside ones: 10 inside, 11 and 12 loose, 13 inside
    // give {10, 14}. Otherwise they are dropped and the run is closed, so that no later record
    // stretches it over them.
    if (waitingCount_ > 0) {
        if (inside && lastSettledInside_)
            Append(waitingFirst_, waitingLast_, waitingCount_);
        else
            runOpen_ = false;
        waitingCount_ = 0;
    }
    if (inside)
        Append(number, number, 1);
    else
        runOpen_ = false;
    lastSettledInside_ = inside;
}

void StretchSelector::Finish()
{
    // No later record can settle these; an open end stands in for an inside neighbour.
    if (waitingCount_ > 0 && lastSettledInside_ && !times_.end)
        Append(waitingFirst_, waitingLast_, waitingCount_);
    waitingCount_ = 0;
    runOpen_ = false;
}

IndexScan::IndexScan(const archive::Archive &archive, RecordSpan span)
    : archive_(archive), span_(span), next_(span.first)
{
}

bool IndexScan::Next(archive::IndexRecord &record, std::int64_t &number)
{
    if (next_ >= span_.end)
        return false;
    if (next_ >= blockFirst_ + blockCount_) {
        const std::int64_t want = std::min(kRecordsPerBlock, span_.end - next_);
        block_.resize(static_cast<std::size_t>(want) * archive::kRecordSize);
        // The stretch was fixed when the scan began: an index that now holds
        // fewer records, or a failed read, must never pass for its end.
        if (archive_.Scan(next_, want, block_.data()) != want)
            throw archive::ArchiveError(archive::kStreamReadError);
        // Set only after a full read, so a call after a throw reads this block again.
        blockFirst_ = next_;
        blockCount_ = want;
    }
    const std::size_t at = static_cast<std::size_t>(next_ - blockFirst_) * archive::kRecordSize;
    std::memcpy(record.Raw.data(), block_.data() + at, archive::kRecordSize);
    number = next_++;
    return true;
}

StretchScan::StretchScan(const archive::Archive &archive, std::int64_t count, StretchTimes times,
                         std::optional<int> input)
    : scan_(archive, RecordSpan{0, count}), count_(count), input_(input), selector_(times)
{
}

bool StretchScan::Step(std::int64_t maxRecords)
{
    archive::IndexRecord record;
    std::int64_t number = 0;
    for (std::int64_t i = 0; i < maxRecords && !done_; ++i) {
        if (!scan_.Next(record, number)) {
            if (havePending_)
                selector_.Add(pendingNumber_, pendingKey_, std::nullopt);
            havePending_ = false;
            selector_.Finish();
            done_ = true;
            break;
        }
        // Passed-over records still use up maxRecords, but never serve as the next key of a held
        // one.
        if (input_ && record.InputNo() != *input_)
            continue;
        const std::optional<std::int64_t> key = FrameTimeKey(record.FrameTime());
        if (havePending_)
            selector_.Add(pendingNumber_, pendingKey_, key);
        havePending_ = true;
        pendingNumber_ = number;
        pendingKey_ = key;
    }
    // Finds nothing more to read, hands over the held record and sets done_, so it recurses only
    // once.
    if (!done_ && scan_.AtEnd())
        Step(1); // settles the last record without another call
    return done_;
}

// Counts what is not ruled out yet: 10 counted, 2 waiting, 1 held and 400 unread give 413. The
// unread part may include other inputs.
std::int64_t StretchScan::UpperBound() const
{
    return selector_.Counted() + selector_.Waiting() + (havePending_ ? 1 : 0) + (count_ - scan_.Position());
}
