/*
 * Builds the lookup table by running each of the 256 channel values through gamma, contrast and
 * brightness, with the settings clamped first.
 */
#include "core/Levels.h"

#include <algorithm>
#include <cmath>

LevelsTable MakeLevelsTable(const Levels &levels)
{
    const double gamma = std::clamp(levels.gamma, 20, 500) / 100.0;
    // Contrast -100 gives slope 0, which flattens every value to mid grey before the shift; 100
    // gives slope 2.
    const double slope = (std::clamp(levels.contrast, -100, 100) + 100) / 100.0;
    const double shift = std::clamp(levels.brightness, -100, 100) / 100.0;
    LevelsTable table{};
    for (int value = 0; value < 256; ++value) {
        double v = std::pow(value / 255.0, 1 / gamma);
        v = (v - 0.5) * slope + 0.5 + shift;
        table[static_cast<std::size_t>(value)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L));
    }
    return table;
}
