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

} // namespace

std::int64_t FirstRecordAtOrAfter(const archive::Archive &archive, std::int64_t count, std::int64_t key)
{
    // Invariant: records before low are earlier, records from high on are not.
    std::int64_t low = 0;
    std::int64_t high = count;
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (EarlierThan(archive, middle, key))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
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
