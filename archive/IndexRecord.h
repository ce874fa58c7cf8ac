#pragma once
// One 51-byte index record. The raw bytes are the record; the fields are read
// from them byte by byte, little-endian, so host alignment and order never matter.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace archive {

inline constexpr std::size_t kRecordSize = 51;

// A field straight from a record's bytes, little-endian whatever the host,
// for readers that go through many records at once without copying them.
template <typename T> T FieldAt(const std::uint8_t *bytes)
{
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, sizeof value);
    } else {
        for (std::size_t i = sizeof value; i-- > 0;)
            value = static_cast<Unsigned>((value << 8) | bytes[i]);
    }
    return static_cast<T>(value);
}

inline std::int64_t DatOffsetAt(const std::uint8_t *record)
{
    return FieldAt<std::int64_t>(record + 0);
}
inline std::int32_t FrameSizeAt(const std::uint8_t *record)
{
    return FieldAt<std::int32_t>(record + 8);
}
inline double FrameTimeAt(const std::uint8_t *record)
{
    return std::bit_cast<double>(FieldAt<std::uint64_t>(record + 21));
}
inline std::int32_t InputNoAt(const std::uint8_t *record)
{
    return FieldAt<std::int32_t>(record + 29);
}
inline std::int32_t SystemNoAt(const std::uint8_t *record)
{
    return FieldAt<std::int32_t>(record + 33);
}

struct IndexRecord {
    std::array<std::uint8_t, kRecordSize> Raw{};

    std::int64_t DatOffset() const; // bytes 0..7
    std::int32_t FrameSize() const; // bytes 8..11
    double FrameTime() const;       // bytes 21..28, OLE Automation date
    std::int32_t InputNo() const;   // bytes 29..32
    std::int32_t SystemNo() const;  // bytes 33..36
};

} // namespace archive
