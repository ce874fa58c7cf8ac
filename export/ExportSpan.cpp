/*
 * Turns optional From and To times into a half-open run of index records and walks it. To is
 * widened to the end of its second, and both ends come from a search that needs the index in time
 * order. IndexScan then reads the run in blocks and hands out one record per call, while
 * InputCounter drives such a scan in steps to count one input. A scan keeps only a reference to
 * the index file, which must outlive it.
 */
#include "export/ExportSpan.h"

#include "archive/ArchiveError.h"
#include "core/TimeSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kRecordsPerBlock = 4096; // about 200 KiB of index per read

std::int64_t FloorToSecond(std::int64_t key)
{
    std::int64_t second = key / kMsPerSecond;
    // Division truncates toward zero, so a negative key with a remainder needs one step down: -1
    // gives second -1 and the result -1000, not 0.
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
    // In the last second an int64 can hold, adding would overflow, so that second's start is
    // returned instead.
    return start > std::numeric_limits<std::int64_t>::max() - kMsPerSecond ? start : start + kMsPerSecond;
}

bool FromAfterTo(std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey)
{
    // The end of To is exclusive, hence >=: with To 5000, a From of 5999 is accepted and 6000 is
    // refused.
    return fromKey && toKey && *fromKey >= EndOfSecond(*toKey);
}

RecordSpan FindRecordSpan(const archive::ArchiveFile &index, std::int64_t count,
                          std::optional<std::int64_t> fromKey, std::optional<std::int64_t> toKey)
{
    RecordSpan span{0, count};
    if (fromKey)
        span.first = FirstRecordAtOrAfter(index, count, *fromKey);
    if (toKey)
        span.end = FirstRecordAtOrAfter(index, count, EndOfSecond(*toKey));
    // A From later than To puts end before first; the clamp makes that an empty span.
    if (span.end < span.first)
        span.end = span.first;
    return span;
}

IndexScan::IndexScan(const archive::ArchiveFile &index, RecordSpan span)
    : index_(index), span_(span), next_(span.first)
{
}

bool IndexScan::Next(archive::IndexRecord &record, std::int64_t &number)
{
    if (next_ >= span_.end)
        return false;
    if (next_ >= blockFirst_ + blockCount_) {
        const std::int64_t want = std::min(kRecordsPerBlock, span_.end - next_);
        block_.resize(static_cast<std::size_t>(want) * archive::kRecordSize);
        std::size_t got = 0;
        const auto start = static_cast<off_t>(next_ * static_cast<std::int64_t>(archive::kRecordSize));
        while (got < block_.size()) {
            const ssize_t n = ::pread(index_.fd(), block_.data() + got, block_.size() - got,
                                      start + static_cast<off_t>(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // The stretch was fixed when the scan began: an index that now holds
        // fewer records, or a failed read, must never pass for its end.
        if (got != block_.size())
            throw archive::ArchiveError(archive::kStreamReadError);
        // Set only after a full read: a call that threw leaves next_ and these bounds alone, so a
        // retry reads the same stretch again.
        blockFirst_ = next_;
        blockCount_ = want;
    }
    const std::size_t at = static_cast<std::size_t>(next_ - blockFirst_) * archive::kRecordSize;
    std::memcpy(record.Raw.data(), block_.data() + at, archive::kRecordSize);
    number = next_++;
    return true;
}

InputCounter::InputCounter(const archive::ArchiveFile &index, RecordSpan span, std::int32_t input)
    : scan_(index, span), span_(span), input_(input)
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
    // Ends in the step that took the last record: a span of 10 is done after Step(10), without
    // another call.
    if (scan_.AtEnd())
        done_ = true;
    return done_;
}

std::int64_t InputCounter::Remaining() const
{
    // After a failed read the position may be short of the end, but nothing more will be counted,
    // hence 0.
    return done_ ? 0 : span_.end - scan_.Position();
}
