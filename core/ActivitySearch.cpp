/*
 * Turns pixel regions into spans of 8 x 8 blocks, measures how much of a span changed between two
 * luminance pictures, and joins the frames that changed enough into time intervals. The span from
 * BlocksOf goes to Activity with the rows of both pictures; the resulting share and the span's
 * block count go to IsHit, and hits go to a HitMerger in the order found. Only HitMerger keeps
 * state between calls; the other functions depend on their arguments alone. A sensitivity outside
 * the permitted range is clamped, not refused.
 */
#include "core/ActivitySearch.h"

#include <algorithm>
#include <cmath>

namespace activity {

namespace {

int Clamp(int sensitivity)
{
    return std::clamp(sensitivity, kMinSensitivity, kMaxSensitivity);
}

int BlocksFor(int pixels)
{
    return (pixels + kBlock - 1) / kBlock;
}

} // namespace

BlockSpan BlocksOf(const Region &region, int frameWidth, int frameHeight)
{
    if (frameWidth <= 0 || frameHeight <= 0)
        return {};
    const int columns = BlocksFor(frameWidth), rows = BlocksFor(frameHeight);
    if (region.Whole())
        return {0, 0, columns, rows};
    // In 64-bit, so a region near the int limits cannot overflow.
    const long long x0 = std::max<long long>(region.x, 0), y0 = std::max<long long>(region.y, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(region.x) + region.width, frameWidth);
    const long long y1 = std::min<long long>(static_cast<long long>(region.y) + region.height, frameHeight);
    if (x1 <= x0 || y1 <= y0)
        return {};
    // The left and top edges round down and the right and bottom edges round up, so a partly
    // covered block counts. With x = 10 and width = 20 the pixels 10 to 29 give left 1 and right
    // (30 + 7) / 8 = 4, that is blocks 1, 2 and 3.
    return {static_cast<int>(x0 / kBlock), static_cast<int>(y0 / kBlock),
            static_cast<int>((x1 + kBlock - 1) / kBlock), static_cast<int>((y1 + kBlock - 1) / kBlock)};
}

double BlockThreshold(int sensitivity)
{
    return 4.0 + 0.4 * (kMaxSensitivity - Clamp(sensitivity));
}

double ShareThreshold(int sensitivity)
{
    // The divisor 51 makes this 1 at sensitivity 50, where the result is 0.001. Squaring makes the
    // steps smaller towards sensitivity 100.
    const double rest = (kMaxSensitivity + 1 - Clamp(sensitivity)) / 51.0;
    return 0.001 * rest * rest;
}

// Two passes: one for the mean change, one to count blocks that differ from it. At sensitivity 50,
// if nine blocks rise by 5 and one by 60, the mean is 10.5; the nine are 5.5 away and do not
// count, the one is 49.5 away and exceeds 24, so the share is 0.1. Both pictures must hold each
// row of the span.
double Activity(const LumaRows &reference, const LumaRows &current, const BlockSpan &span, int sensitivity)
{
    if (span.Empty())
        return 0;
    // The mean change first: a light that changes over the whole region moves
    // every block alike and is taken away. In a region of a few blocks the
    // mean would be the change itself, so there it is not taken.
    long long sum = 0;
    for (int y = span.top; y < span.bottom; ++y) {
        const std::uint8_t *a = reference.Row(y), *b = current.Row(y);
        for (int x = span.left; x < span.right; ++x)
            sum += static_cast<int>(b[x]) - static_cast<int>(a[x]);
    }
    const double mean = span.Count() < kMinBlocksForMean ? 0.0 : static_cast<double>(sum) / span.Count();
    const double threshold = BlockThreshold(sensitivity);
    int counted = 0;
    for (int y = span.top; y < span.bottom; ++y) {
        const std::uint8_t *a = reference.Row(y), *b = current.Row(y);
        for (int x = span.left; x < span.right; ++x)
            if (std::fabs(static_cast<int>(b[x]) - static_cast<int>(a[x]) - mean) > threshold)
                ++counted;
    }
    return static_cast<double>(counted) / span.Count();
}

bool IsHit(double share, int blocks, int sensitivity)
{
    // share * blocks restores the number of counted blocks; the small tolerance is there because a
    // division followed by a multiplication can land just under 1.
    return blocks > 0 && share * blocks >= 1.0 - 1e-9 && share > ShareThreshold(sensitivity);
}

std::optional<Interval> HitMerger::Add(const Hit &hit)
{
    // With a gap of 2 s and the last hit at 10 s, a hit at 11.9 s joins and one at 12 s starts a
    // new interval. Time may also step back by up to the gap: 8 s still joins, 7.9 s does not.
    if (open_ && hit.seconds - open_->lastSeconds < gap_ && hit.seconds >= open_->lastSeconds - gap_) {
        open_->lastRecord = hit.record;
        open_->lastSeconds = hit.seconds;
        open_->peak = std::max(open_->peak, hit.share);
        return std::nullopt;
    }
    // Copied before open_ is overwritten below; on the first hit it is empty, so nothing is stored
    // or returned as closed.
    std::optional<Interval> closed = open_;
    if (closed)
        closed_.push_back(*closed);
    open_ = Interval{hit.record, hit.record, hit.seconds, hit.seconds, hit.share};
    return closed;
}

std::vector<Interval> HitMerger::All() const
{
    // Works on a copy, so the open interval is listed without being closed and later hits can
    // still extend it.
    std::vector<Interval> all = closed_;
    if (open_)
        all.push_back(*open_);
    return all;
}

std::vector<Interval> MergeHits(const std::vector<Hit> &hits, double gapSeconds)
{
    HitMerger merger(gapSeconds);
    for (const Hit &hit : hits)
        merger.Add(hit);
    return merger.All();
}

} // namespace activity
