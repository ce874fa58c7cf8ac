/*
 * Turns the spacing of stamps into a gap limit, the columns a gap covers and its text.
 * IntervalHistogram counts intervals in bins, and its Median is the kind of value GapThreshold
 * takes; ThresholdMoved then weighs a new limit against the one in use. ColumnsBetween places both
 * ends with PlaceOf and keeps what lies strictly between them.
 */
#include "core/TimelineGaps.h"

#include "core/TimelineSummary.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace timeline {
namespace {

constexpr int kExactBits = 9; // 512 = 2^9
constexpr int kMantissaBits = 6;

} // namespace

int IntervalHistogram::BinOf(std::int64_t ms)
{
    if (ms < kExact)
        return static_cast<int>(std::max<std::int64_t>(ms, 0));
    const int octave = std::bit_width(static_cast<std::uint64_t>(ms)) - 1; // >= kExactBits
    // The six bits below the top one pick the bin: 1000 has octave 9, 1000 >> 3 is 125, so bin 512
    // + 61 = 573, which ValueOf reads back as 1004.
    const int bin = kExact + (octave - kExactBits) * kPerOctave +
                    static_cast<int>((ms >> (octave - kMantissaBits)) & (kPerOctave - 1));
    return std::min(bin, kBins - 1);
}

std::int64_t IntervalHistogram::ValueOf(int bin)
{
    if (bin < kExact)
        return bin;
    const int octave = kExactBits + (bin - kExact) / kPerOctave;
    const std::int64_t mantissa = kPerOctave + (bin - kExact) % kPerOctave;
    const int shift = octave - kMantissaBits;
    return (mantissa << shift) + (std::int64_t{1} << shift) / 2;
}

void IntervalHistogram::Add(std::int64_t ms)
{
    if (bins_.empty())
        bins_.assign(kBins, 0);
    ++bins_[static_cast<std::size_t>(BinOf(ms))];
    ++size_;
}

void IntervalHistogram::Remove(std::int64_t ms)
{
    const auto bin = static_cast<std::size_t>(BinOf(ms));
    // An interval whose bin is empty is ignored, so size_ stays the sum of the bins, which Median
    // relies on.
    if (bins_.empty() || bins_[bin] == 0)
        return;
    --bins_[bin];
    --size_;
}

void IntervalHistogram::Clear()
{
    bins_.clear();
    // clear() alone keeps the capacity, which MemoryBytes counts.
    bins_.shrink_to_fit();
    size_ = 0;
}

std::optional<std::int64_t> IntervalHistogram::Median() const
{
    if (size_ == 0)
        return std::nullopt;
    // Of four intervals this is place 1, the second smallest.
    const std::int64_t wanted = (size_ - 1) / 2; // the lower median's place
    std::int64_t seen = 0;
    for (int bin = 0; bin < kBins; ++bin) {
        seen += bins_[static_cast<std::size_t>(bin)];
        if (seen > wanted)
            return ValueOf(bin);
    }
    return ValueOf(kBins - 1);
}

std::int64_t GapThreshold(std::optional<std::int64_t> medianMs)
{
    return std::max(kLeastGapMs, medianMs ? kGapFactor * *medianMs : 0);
}

bool ThresholdMoved(std::int64_t used, std::int64_t now)
{
    const std::int64_t difference = used > now ? used - now : now - used;
    // With 3000 in use the slack is 187: 3187 stays, 3188 moves.
    return difference > used / 16;
}

int PlaceOf(std::int64_t key, double start, double span, int columns)
{
    const double t = static_cast<double>(key);
    if (t < start)
        return -1;
    if (t > start + (span > 0 ? span : 0))
        return columns;
    // Raised to 0 because -1 is reserved for times before the view.
    return std::max(ColumnOf(t, start, span, columns), 0);
}

ColumnRange ColumnsBetweenPlaces(int placeA, int placeB, int columns)
{
    // Adjacent places 4 and 5 give first 5, last 4: empty.
    return {std::max(placeA + 1, 0), std::min(placeB - 1, columns - 1)};
}

ColumnRange ColumnsBetween(std::int64_t a, std::int64_t b, double start, double span, int columns)
{
    if (columns <= 0 || b < a)
        return {};
    return ColumnsBetweenPlaces(PlaceOf(a, start, span, columns), PlaceOf(b, start, span, columns), columns);
}

double GrowingSpan(double axisSpan)
{
    return axisSpan + std::max(axisSpan / 8, 1000.0);
}

QString GapText(std::int64_t ms)
{
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds % 3600 / 60;
    const std::int64_t rest = seconds % 60;
    QString text = QStringLiteral("нет записи");
    if (hours > 0)
        text += QStringLiteral(" %1 ч").arg(hours);
    if (minutes > 0)
        text += QStringLiteral(" %1 мин").arg(minutes);
    // Under a second the text still shows 0 rather than no length.
    if (rest > 0 || seconds == 0)
        text += QStringLiteral(" %1 с").arg(rest);
    return text;
}

} // namespace timeline
