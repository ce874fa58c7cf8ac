#pragma once
// Brightness, contrast and gamma for what is shown (never for what is saved or
// exported), as one 256-entry table applied to each colour channel.
#include <array>
#include <cstdint>

struct Levels {
    int brightness = 0; // -100 .. 100: added, as a share of the full range
    int contrast = 0;   // -100 .. 100: the slope around mid grey, 0 .. 2
    int gamma = 100;    // 20 .. 500: gamma times 100; above 100 brightens the shadows

    bool Neutral() const { return brightness == 0 && contrast == 0 && gamma == 100; }
    bool operator==(const Levels &) const = default;
};

using LevelsTable = std::array<std::uint8_t, 256>;

// The table for these levels: gamma first, then contrast around 128, then
// brightness, rounded and kept within 0..255. Neutral levels give the identity.
LevelsTable MakeLevelsTable(const Levels &levels);
