#pragma once
// When the time strip calls a stretch without records of an input a gap: only
// when the input's records around it lie further apart than its usual pace
// allows. The pieces are free of the index so tables can test them.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace timeline {

inline constexpr std::int64_t kLeastGapMs = 2000; // never less, whatever the pace
inline constexpr std::int64_t kGapFactor = 3;     // times the median interval

// The intervals between one input's good stamps, in bins: exact below 512 ms,
// then 64 bins an octave (within 1 % of the value), the last bin open-ended.
class IntervalHistogram {
public:
    static constexpr int kExact = 512;
    static constexpr int kPerOctave = 64;
    static constexpr int kBins = kExact + 37 * kPerOctave; // up to 2^46 ms, some 2,000 years

    static int BinOf(std::int64_t ms);
    // What a bin stands for: its value when exact, else its middle.
    static std::int64_t ValueOf(int bin);

    void Add(std::int64_t ms);
    void Remove(std::int64_t ms); // one added before
    void Clear();
    std::int64_t Size() const { return size_; }
    // The lower median, as its bin's value; nothing without intervals.
    std::optional<std::int64_t> Median() const;
    std::size_t MemoryBytes() const { return bins_.capacity() * sizeof(std::uint32_t); }

private:
    std::vector<std::uint32_t> bins_; // allocated with the first interval
    std::int64_t size_ = 0;
};

// kGapFactor x the median, at least kLeastGapMs.
std::int64_t GapThreshold(std::optional<std::int64_t> medianMs);

// A threshold in use stays while a new one is within 1/16 of it, so an index
// that grows does not have its whole view counted again for a jitter.
bool ThresholdMoved(std::int64_t used, std::int64_t now);

// The columns strictly between the column of a and that of b (a <= b, as
// keys) in a view of `columns` from start over span; a time before the view
// stands left of column 0, one after it right of the last. Empty: first > last.
struct ColumnRange {
    int first = 0;
    int last = -1;
};
ColumnRange ColumnsBetween(std::int64_t a, std::int64_t b, double start, double span, int columns);
// The same from the two places: -1 before the view, `columns` after it, else the column.
int PlaceOf(std::int64_t key, double start, double span, int columns);
ColumnRange ColumnsBetweenPlaces(int placeA, int placeB, int columns);

// The span the whole view takes once the index is seen growing: room for an
// eighth more (at least a second), so each new record needs no new layout.
double GrowingSpan(double axisSpan);

// "нет записи 10 мин 3 с": whole hours, minutes and seconds, the units that are zero left out.
QString GapText(std::int64_t ms);

} // namespace timeline
