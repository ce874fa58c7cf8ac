#include "core/TimeSearch.h"

#include "core/TimeText.h"

#include <algorithm>

namespace {

bool EarlierThan(const archive::Archive &archive, std::int64_t record, std::int64_t key)
{
    archive::IndexRecord read; // all zero: a record the file no longer holds reads as day zero
    archive.Record(record, read);
    const std::optional<std::int64_t> stamp = FrameTimeKey(read.FrameTime());
    return !stamp || *stamp < key;
}

// The binary search over records [low, high).
std::int64_t SearchWithin(const archive::Archive &archive, std::int64_t low, std::int64_t high,
                          std::int64_t key)
{
    // Invariant: records before low are earlier, records from high on are not.
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (EarlierThan(archive, middle, key))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

} // namespace

std::int64_t FirstRecordAtOrAfter(const archive::Archive &archive, std::int64_t count, std::int64_t key)
{
    if (count <= 0 || archive.Place(count - 1).pair == 0)
        return SearchWithin(archive, 0, count, key);
    // Pairs of recorders that overlap in time make the whole sequence of stamps
    // go back at a pair's start, where one search over it could land in either
    // pair: the pairs are searched in their order, and the first that holds a
    // record at or after the time is the one searched within. A pair whose last
    // stamp is a time before the key is passed over with that one read.
    archive::IndexRecord last;
    for (const archive::PairFiles &pair : archive.Files()) {
        const std::int64_t end = std::min(count, pair.firstRecord + pair.records);
        if (pair.firstRecord >= end)
            continue;
        archive.Record(end - 1, last);
        const std::optional<std::int64_t> lastKey = FrameTimeKey(last.FrameTime());
        if (lastKey && *lastKey < key)
            continue;
        const std::int64_t found = SearchWithin(archive, pair.firstRecord, end, key);
        if (found < end)
            return found;
    }
    return count;
}

GoodStampRange FindGoodStampRange(const archive::Archive &archive, std::int64_t count, std::int64_t look)
{
    GoodStampRange range;
    archive::IndexRecord record;
    const std::int64_t reach = std::min(count, look);
    for (std::int64_t i = 0; i < reach && !range.first; ++i) {
        archive.Record(i, record);
        range.first = FrameTimeKey(record.FrameTime());
    }
    for (std::int64_t i = count - 1; i >= count - reach && !range.last; --i) {
        archive.Record(i, record);
        range.last = FrameTimeKey(record.FrameTime());
    }
    return range;
}
