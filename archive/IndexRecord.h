#pragma once
// One 51-byte index record. The raw bytes are the record; the fields are read
// from them byte by byte, little-endian, so host alignment and order never matter.
#include <array>
#include <cstddef>
#include <cstdint>

namespace archive {

inline constexpr std::size_t kRecordSize = 51;

struct IndexRecord {
    std::array<std::uint8_t, kRecordSize> Raw{};

    std::int64_t DatOffset() const; // bytes 0..7
    std::int32_t FrameSize() const; // bytes 8..11
    double FrameTime() const;       // bytes 21..28, OLE Automation date
    std::int32_t InputNo() const;   // bytes 29..32
    std::int32_t SystemNo() const;  // bytes 33..36
};

} // namespace archive
