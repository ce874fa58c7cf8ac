#include "archive/IndexRecord.h"

#include <bit>
#include <cstring>

namespace archive {
namespace {

template <typename Unsigned> Unsigned readLittleEndian(const std::uint8_t *bytes)
{
    Unsigned value = 0;
    for (std::size_t i = sizeof(Unsigned); i-- > 0;)
        value = static_cast<Unsigned>((value << 8) | bytes[i]);
    return value;
}

} // namespace

std::int64_t IndexRecord::DatOffset() const
{
    return static_cast<std::int64_t>(readLittleEndian<std::uint64_t>(Raw.data() + 0));
}

std::int32_t IndexRecord::FrameSize() const
{
    return static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(Raw.data() + 8));
}

double IndexRecord::FrameTime() const
{
    return std::bit_cast<double>(readLittleEndian<std::uint64_t>(Raw.data() + 21));
}

std::int32_t IndexRecord::InputNo() const
{
    return static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(Raw.data() + 29));
}

std::int32_t IndexRecord::SystemNo() const
{
    return static_cast<std::int32_t>(readLittleEndian<std::uint32_t>(Raw.data() + 33));
}

} // namespace archive
