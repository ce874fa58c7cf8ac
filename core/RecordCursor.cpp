#include "core/RecordCursor.h"

#include "core/BarMapping.h"
#include "core/TimeSearch.h"

#include <algorithm>

std::int64_t RecordCursor::Count() const
{
    return archive_.Count();
}

std::optional<std::int64_t> RecordCursor::First() const
{
    if (Count() <= 0)
        return std::nullopt;
    return 0;
}

std::optional<std::int64_t> RecordCursor::Last() const
{
    const std::int64_t count = Count();
    if (count <= 0)
        return std::nullopt;
    return count - 1;
}

std::optional<std::int64_t> RecordCursor::StepBack(std::int64_t current) const
{
    if (Count() <= 0)
        return std::nullopt;
    // Only the lower end is held: a record number beyond a shrunken index is read as it is.
    return std::max<std::int64_t>(current - 1, 0);
}

std::optional<std::int64_t> RecordCursor::StepOn(std::int64_t current) const
{
    const std::int64_t count = Count();
    if (count <= 0)
        return std::nullopt;
    return std::min(current + 1, count - 1);
}

std::optional<TickTarget> RecordCursor::Tick(std::int64_t current, int direction) const
{
    const std::int64_t count = Count();
    if (count <= 0)
        return std::nullopt;
    TickTarget target;
    if (direction > 0) {
        target.index = current + 1;
        if (target.index > count - 1) {
            target.index = count - 1;
            target.stops = true;
        }
    } else {
        target.index = current - 1;
        if (target.index < 0) {
            target.index = 0;
            target.stops = true;
        }
    }
    return target;
}

std::optional<std::int64_t> RecordCursor::AtBarClick(double x, double width) const
{
    const std::int64_t count = Count();
    if (count <= 0)
        return std::nullopt;
    return RecordForBarClick(x, width, count);
}

std::optional<std::int64_t> RecordCursor::AtTime(std::int64_t key, std::optional<std::int32_t> input) const
{
    const std::int64_t count = Count();
    if (count <= 0)
        return std::nullopt;
    std::int64_t found = FirstRecordAtOrAfter(archive_, count, key);
    if (found >= count)
        found = count - 1;
    if (!input)
        return found;
    const std::int64_t end = std::min(count, found + kFilterLookahead);
    archive::IndexRecord record;
    for (std::int64_t i = found; i < end; ++i) {
        archive_.Record(i, record);
        if (record.InputNo() == *input)
            return i;
    }
    return found;
}

std::optional<double> RecordCursor::NextStamp(std::int64_t current, int direction) const
{
    const std::int64_t next = current + (direction > 0 ? 1 : -1);
    if (next < 0 || next >= Count())
        return std::nullopt;
    archive::IndexRecord ahead;
    archive_.Record(next, ahead);
    return ahead.FrameTime();
}
