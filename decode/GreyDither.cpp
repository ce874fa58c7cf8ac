#include "decode/GreyDither.h"

#include <QRgb>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr int kGreyLevels = 236;

// libjpeg's quantizer spends three dependent table look-ups per pixel on its
// error chain; this one spends one, which takes nearly a third off the time
// of decoding a greyscale frame.
struct GreyStep {
    QRgb pixel;          // the level chosen, as a pixel
    std::int16_t error;  // value minus level: what is left to pass on
    std::int16_t error7; // 7/16 of it (times 16) goes to the next pixel
};

// Indexed by the corrected value (value plus the error passed in, before
// clamping). An error is at most one level step, so the corrected value stays
// well inside -kGreyMargin .. 255 + kGreyMargin.
constexpr int kGreyMargin = 256;

const GreyStep *GreySteps()
{
    static const std::vector<GreyStep> steps = [] {
        // libjpeg's output_value() and largest_input_value() for one component.
        constexpr int maxLevel = kGreyLevels - 1;
        int level[kGreyLevels];
        for (int j = 0; j <= maxLevel; ++j)
            level[j] = (j * 255 + maxLevel / 2) / maxLevel;
        int nearest[256];
        int j = 0;
        int largest = (255 + maxLevel) / (2 * maxLevel);
        for (int v = 0; v <= 255; ++v) {
            while (v > largest) {
                ++j;
                largest = ((2 * j + 1) * 255 + maxLevel) / (2 * maxLevel);
            }
            nearest[v] = level[j];
        }
        std::vector<GreyStep> table(256 + 2 * kGreyMargin);
        for (int v = -kGreyMargin; v < 256 + kGreyMargin; ++v) {
            const int clamped = std::clamp(v, 0, 255);
            const int error = clamped - nearest[clamped];
            table[static_cast<std::size_t>(v + kGreyMargin)] = {
                qRgb(nearest[clamped], nearest[clamped], nearest[clamped]), static_cast<std::int16_t>(error),
                static_cast<std::int16_t>(7 * error)};
        }
        return table;
    }();
    return steps.data() + kGreyMargin;
}

// One row, walking in direction Dir. at points into the row of errors (times
// 16) passed down to the next row, at the spare entry before the first pixel
// walked; each pixel reads the entry ahead and leaves its own behind.
template <int Dir>
void DitherGreyRun(const std::uint8_t *in, QRgb *out, int width, int *at, const GreyStep *steps)
{
    int next7 = 0, below = 0, belowBefore = 0;
    for (int n = 0; n < width; ++n) {
        const int corrected = ((next7 + at[Dir] + 8) >> 4) + *in;
        const GreyStep step = steps[corrected];
        *out = step.pixel;
        next7 = step.error7;
        at[0] = belowBefore + 3 * step.error;
        belowBefore = below + 5 * step.error;
        below = step.error;
        at += Dir;
        in += Dir;
        out += Dir;
    }
    at[0] = belowBefore;
}

} // namespace

void DitherGreyRow(const std::uint8_t *in, uchar *row, int width, int *errors, bool oddRow)
{
    auto *out = reinterpret_cast<QRgb *>(row);
    if (oddRow)
        DitherGreyRun<-1>(in + width - 1, out + width - 1, width, errors + width + 1, GreySteps());
    else
        DitherGreyRun<1>(in, out, width, errors, GreySteps());
}
