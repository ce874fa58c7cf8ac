#pragma once
// Where each way of moving through an archive lands: steps, winding, the
// playback ticks, a click on the bar and a time of day. The record count is
// taken from the archive (its index files' sizes) at every call, never kept; each move is
// bounded by its own rule, and gives no record at all when the index holds no
// whole record.
#include "archive/Archive.h"

#include <cstdint>
#include <optional>

// How far the input filter looks for a record of its input after the one found by time.
inline constexpr std::int64_t kFilterLookahead = 10'000;

// A playback tick's record, and whether that tick stops playback: it would
// have passed an end, so the end record is shown once more.
struct TickTarget {
    std::int64_t index = 0;
    bool stops = false;
};

class RecordCursor {
public:
    explicit RecordCursor(const archive::Archive &archive) : archive_(archive) {}

    std::int64_t Count() const;

    std::optional<std::int64_t> First() const;
    std::optional<std::int64_t> Last() const;
    // One record back or on from current, held at the ends.
    std::optional<std::int64_t> StepBack(std::int64_t current) const;
    std::optional<std::int64_t> StepOn(std::int64_t current) const;
    // A tick of forward (direction 1) or backward (-1) playback from current.
    std::optional<TickTarget> Tick(std::int64_t current, int direction) const;
    // A click at x on a bar width pixels wide: the bar maps linearly onto record numbers.
    std::optional<std::int64_t> AtBarClick(double x, double width) const;
    // The first record at or after the time key (see FirstRecordAtOrAfter), or
    // the last record when none is. With an input given, the first record of
    // that input among the found one and the kFilterLookahead - 1 after it, if any.
    std::optional<std::int64_t> AtTime(std::int64_t key, std::optional<std::int32_t> input) const;
    // The stamp of the record the next tick in direction goes to; none when
    // that tick stops at an end. The recorded pace times the tick by it.
    std::optional<double> NextStamp(std::int64_t current, int direction) const;

private:
    const archive::Archive &archive_;
};
