#include "export/FrameTiming.h"

std::int64_t FrameClock::Next(std::optional<std::int64_t> key, bool misplaced, std::string &note)
{
    std::int64_t pts = previous_ + 1;
    std::int64_t relative = 0;
    if (misplaced || !key) {
        note = "time stamp misplaced: placed 1 ms after the previous frame";
    } else if (!base_) {
        base_ = *key - pts; // cannot overflow: pts is 0 or grew by 1 per frame before it
    } else if (__builtin_sub_overflow(*key, *base_, &relative)) {
        note = "time stamp misplaced: placed 1 ms after the previous frame";
    } else {
        // Never before the previous frame, which misplaced frames may have moved on.
        pts = relative < previous_ ? previous_ : relative;
    }
    previous_ = pts;
    return pts;
}

double AviFrameRate(const GoodStamps &stamps)
{
    if (stamps.count < 2 || stamps.last <= stamps.first)
        return kDefaultFrameRate;
    const double rate =
        static_cast<double>(stamps.count - 1) * 1000.0 / static_cast<double>(stamps.last - stamps.first);
    return rate < 1.0 || rate > 1000.0 ? kDefaultFrameRate : rate;
}
