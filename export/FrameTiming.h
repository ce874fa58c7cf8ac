#pragma once
// When the frames of a stretch are shown: which stamps to trust, the
// presentation times of a Matroska video and the one rate of an AVI.
#include "core/StampOrder.h"

#include <cstdint>
#include <optional>
#include <string>

// A stamp is misplaced when it is not a good one by the strip's rule
// (core/StampOrder.h): no time, earlier than the last good stamp, or later
// than the next frame's stamp while that one is good. Fed every frame's stamp
// in order, with the stamp of the frame after it.
class StampRule {
public:
    // True when key is misplaced; nextKey is the following frame's stamp
    // (none at the end, or when it has no time).
    bool Misplaced(std::optional<std::int64_t> key, std::optional<std::int64_t> nextKey)
    {
        return order_.Next(key, nextKey) != StampKind::Good;
    }

private:
    StampOrder order_;
};

// Matroska presentation times in milliseconds: a good stamp keeps its recorded
// time relative to the first good one; a misplaced one is placed 1 ms after the
// previous frame, so one bad stamp moves one frame.
class FrameClock {
public:
    // The frame's time; note says why it was moved, empty when it was not.
    std::int64_t Next(std::optional<std::int64_t> key, bool misplaced, std::string &note);

private:
    std::optional<std::int64_t> base_;
    std::int64_t previous_ = -1;
};

// Good stamps seen over a stretch, for AVI's rate.
struct GoodStamps {
    std::int64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
    void Add(std::int64_t key)
    {
        if (count++ == 0)
            first = key;
        last = key;
    }
};

inline constexpr double kDefaultFrameRate = 25.0;

// The mean rate of the good stamps from the first to the last; 25 with fewer
// than two of them, or for a rate outside 1 to 1000 frames a second.
double AviFrameRate(const GoodStamps &stamps);
