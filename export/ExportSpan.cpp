#include "export/ExportSpan.h"

#include "archive/ArchiveError.h"
#include "core/TimeSearch.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kRecordsPerBlock = 4096; // about 200 KiB of index per read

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

std::int64_t EndOfSecond(std::int64_t toKey)
{
    const std::int64_t start = FloorToSecond(toKey);
    return start > std::numeric_limits<std::int64_t>::max() - kMsPerSecond ? start : start + kMsPerSecond;
}

bool FromAfterTo(std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey)
{
    return fromKey && toKey && *fromKey >= EndOfSecond(*toKey);
}

RecordSpan FindRecordSpan(const archive::Archive &archive, std::int64_t count,
                          std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey)
{
    RecordSpan span{0, count};
    if (fromKey)
        span.first = FirstRecordAtOrAfter(archive, count, *fromKey);
    if (toKey)
        span.end = FirstRecordAtOrAfter(archive, count, EndOfSecond(*toKey));
    if (span.end < span.first)
        span.end = span.first;
    return span;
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
        blockFirst_ = next_;
        blockCount_ = want;
    }
    const std::size_t at = static_cast<std::size_t>(next_ - blockFirst_) * archive::kRecordSize;
    std::memcpy(record.Raw.data(), block_.data() + at, archive::kRecordSize);
    number = next_++;
    return true;
}

InputCounter::InputCounter(const archive::Archive &archive, RecordSpan span, std::int32_t input)
    : scan_(archive, span), span_(span), input_(input)
{
}

bool InputCounter::Step(std::int64_t maxRecords)
{
    archive::IndexRecord record;
    std::int64_t number = 0;
    try {
        for (std::int64_t i = 0; i < maxRecords && !done_; ++i) {
            if (!scan_.Next(record, number))
                done_ = true;
            else if (record.InputNo() == input_)
                ++counted_;
        }
    } catch (const archive::ArchiveError &) {
        done_ = true; // a count for the dialog only: the export itself reports the failed read
    }
    if (scan_.AtEnd())
        done_ = true;
    return done_;
}

std::int64_t InputCounter::Remaining() const
{
    return done_ ? 0 : span_.end - scan_.Position();
}
