#pragma once
// The one rule of which time stamps to trust, shared by the time strip and the
// export: a stamp is good, misplaced (out of order with its neighbours) or
// unplaceable (no time at all). Stamps are time keys (FrameTimeKey).
#include <cstdint>
#include <optional>

enum class StampKind {
    Good,        // a time, in order with its neighbours
    Misplaced,   // earlier than the last good stamp before it, or later than the next record's good stamp
    Unplaceable, // not a time the label can write
};

// lastGood: the last good stamp before the record; next: the next record's
// stamp (nothing after the last record). The next stamp counts as good when
// it is not earlier than lastGood; so of a late stamp and an early one the
// late one is blamed when the early one still follows lastGood, and the early
// one otherwise.
StampKind ClassifyStamp(std::optional<std::int64_t> lastGood, std::optional<std::int64_t> stamp,
                        std::optional<std::int64_t> next);

// The rule fed every stamp of a run of records in order, each with the one after it.
class StampOrder {
public:
    StampOrder() = default;
    explicit StampOrder(std::optional<std::int64_t> lastGood) : lastGood_(lastGood) {}
    StampKind Next(std::optional<std::int64_t> stamp, std::optional<std::int64_t> next)
    {
        const StampKind kind = ClassifyStamp(lastGood_, stamp, next);
        if (kind == StampKind::Good)
            lastGood_ = stamp;
        return kind;
    }
    std::optional<std::int64_t> LastGood() const { return lastGood_; }

private:
    std::optional<std::int64_t> lastGood_;
};
