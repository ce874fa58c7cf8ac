#pragma once
// Between the progress bar and the archive: a click's record, and the bar's
// range and position for a frame's byte offset.
#include <cstdint>

// Record for a click at x on a bar w pixels wide, bounded to 0..count-1.
// count must be at least 1.
std::int64_t RecordForBarClick(double x, double w, std::int64_t count);

struct BarRange {
    int maximum = 0;
    int value = 0;
};

// Range 0..file size, position at the offset clamped into the range; both
// scaled alike when the file is larger than an int can hold.
BarRange BarRangeFor(std::int64_t dataFileSize, std::int64_t datOffset);
