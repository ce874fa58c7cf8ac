#pragma once
// Finding records by time stamp in an index of any length: a binary search
// that reads O(log n) records, comparing stamps as the time label rounds them.
#include "archive/Archive.h"

#include <cstdint>
#include <optional>

// The first record of [0, count) whose stamp is at or after key (see
// FrameTimeKey), found so that every record before it that the search looked
// at is earlier. In a recording the stamps never decrease and this is the
// first record at or after the time; out of order, it is still a boundary
// between an earlier record and one that is not. A stamp that cannot be
// rounded counts as earlier than any time. Returns count when no record qualifies.
// Over several pairs, the pairs are taken in their order: the search runs within
// the first pair whose last record is at or after key.
std::int64_t FirstRecordAtOrAfter(const archive::Archive &archive, std::int64_t count, std::int64_t key);

// The time keys of the first and the last records whose stamps are a time
// (see FrameTimeKey), each looked for among at most look records from its end
// of [0, count); empty where none is found there.
struct GoodStampRange {
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
};
GoodStampRange FindGoodStampRange(const archive::Archive &archive, std::int64_t count, std::int64_t look);
