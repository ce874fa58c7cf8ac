#pragma once
// The activity search's method, as pure functions on frames decoded at 1/8:
// each byte of such a picture is the mean luminance of one 8 x 8 block.
//   - the region (frame pixels) becomes a span of whole blocks, and decoding
//     may stop after the last block row it touches;
//   - a frame's activity is the share of the region's blocks whose change
//     against the reference frame, less the region's mean change (a light
//     changing over the whole picture), exceeds the sensitivity's threshold;
//   - a frame is a hit when that share exceeds the sensitivity's share;
//   - hits closer than 2 s merge into one interval.
#include <cstdint>
#include <optional>
#include <vector>

namespace activity {

inline constexpr int kBlock = 8;
inline constexpr int kMinSensitivity = 1, kMaxSensitivity = 100, kDefaultSensitivity = 50;
inline constexpr double kMergeSeconds = 2.0;
// Regions of fewer blocks compare without taking away their mean change.
inline constexpr int kMinBlocksForMean = 4;

// A rectangle in frame pixels; width or height 0 (or less) stands for the whole frame.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
    bool Whole() const { return width <= 0 || height <= 0; }
};

// Blocks [left, right) x [top, bottom) of a frame, in units of 8 pixels.
struct BlockSpan {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    int Count() const { return Empty() ? 0 : (right - left) * (bottom - top); }
    bool operator==(const BlockSpan &) const = default;
};

// The blocks a region touches in a width x height frame (the 1/8 picture is
// ceil(width / 8) x ceil(height / 8) blocks); empty when the region lies
// outside the frame.
BlockSpan BlocksOf(const Region &region, int frameWidth, int frameHeight);

// The block (and 1/8 picture) row after which decoding may stop: the span's last.
inline int LastRowNeeded(const BlockSpan &span)
{
    return span.bottom - 1;
}

// A block counts when its change, less the region's mean change, exceeds this
// many luminance levels: from 44 at sensitivity 1 to 4 at 100 (24 at 50).
double BlockThreshold(int sensitivity);
// A frame is a hit when the share of blocks that count exceeds this: from
// 0.39 % at sensitivity 1 to nearly 0 at 100 (0.1 % at 50); at least one block
// always has to count.
double ShareThreshold(int sensitivity);

// Rows of a 1/8 luminance picture that hold the span's rows: row r of the
// span (0 = span.top) starts at data + (span.top + r - firstRow) * stride.
struct LumaRows {
    const std::uint8_t *data = nullptr;
    int stride = 0;
    int firstRow = 0; // the picture row data starts at
    const std::uint8_t *Row(int blockRow) const { return data + (blockRow - firstRow) * stride; }
};

// The share (0..1) of the span's blocks that count, comparing current with
// reference after taking away the mean change over the span (in a span of
// kMinBlocksForMean blocks or more). 0 for an empty span.
double Activity(const LumaRows &reference, const LumaRows &current, const BlockSpan &span, int sensitivity);

bool IsHit(double share, int blocks, int sensitivity);

struct Hit {
    std::int64_t record = 0;
    double seconds = 0; // the record's time stamp in seconds, on any fixed origin
    double share = 0;
};

struct Interval {
    std::int64_t firstRecord = 0, lastRecord = 0;
    double firstSeconds = 0, lastSeconds = 0;
    double peak = 0; // the largest share among its hits
    bool operator==(const Interval &) const = default;
};

// Joins hits, in the order found, into intervals: a hit less than gap seconds
// after the current interval's last one extends it; any other starts a new one.
class HitMerger {
public:
    explicit HitMerger(double gapSeconds = kMergeSeconds) : gap_(gapSeconds) {}
    // Returns the interval that this hit closed, if any.
    std::optional<Interval> Add(const Hit &hit);
    // The interval still open (nullopt before the first hit).
    const std::optional<Interval> &Open() const { return open_; }
    // Every interval, the open one last.
    std::vector<Interval> All() const;

private:
    double gap_;
    std::vector<Interval> closed_;
    std::optional<Interval> open_;
};

std::vector<Interval> MergeHits(const std::vector<Hit> &hits, double gapSeconds = kMergeSeconds);

} // namespace activity
