/*
 * Judges a stamp by its two neighbours alone and keeps no state; equal stamps count as in order.
 */
#include "core/StampOrder.h"

StampKind ClassifyStamp(std::optional<std::int64_t> lastGood, std::optional<std::int64_t> stamp,
                        std::optional<std::int64_t> next)
{
    if (!stamp)
        return StampKind::Unplaceable;
    if (lastGood && *stamp < *lastGood)
        return StampKind::Misplaced;
    // With lastGood 100, next 90 cannot make 500 misplaced.
    const bool nextGood = next && (!lastGood || *next >= *lastGood);
    if (nextGood && *stamp > *next)
        return StampKind::Misplaced;
    return StampKind::Good;
}
