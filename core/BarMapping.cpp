#include "core/BarMapping.h"

#include <algorithm>
#include <climits>
#include <cmath>

std::int64_t RecordForBarClick(double x, double w, std::int64_t count)
{
    // A bar without width (or a position that is not a number) maps to the start.
    if (!(w > 0.0) || std::isnan(x))
        return 0;
    const double r = x / w;
    const double scaled = static_cast<double>(count) * r;
    // Bound in floating point first: converting an out-of-range double is undefined.
    std::int64_t index = 0;
    if (scaled >= static_cast<double>(count))
        index = count;
    else if (scaled > 0.0)
        index = static_cast<std::int64_t>(scaled); // truncates toward zero
    if (index < 0)
        index = 0;
    if (index > count - 1)
        index = count - 1;
    return index;
}

BarRange BarRangeFor(std::int64_t dataFileSize, std::int64_t datOffset)
{
    const std::int64_t size = std::max<std::int64_t>(dataFileSize, 0);
    const std::int64_t offset = std::clamp<std::int64_t>(datOffset, 0, size);
    // Halve both until the size fits an int, so the bar keeps the offset's proportion.
    int shift = 0;
    while ((size >> shift) > INT_MAX)
        ++shift;
    BarRange range;
    range.maximum = static_cast<int>(size >> shift);
    range.value = static_cast<int>(offset >> shift);
    return range;
}
