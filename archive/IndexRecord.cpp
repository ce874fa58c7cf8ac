#include "archive/IndexRecord.h"

namespace archive {

std::int64_t IndexRecord::DatOffset() const
{
    return DatOffsetAt(Raw.data());
}

std::int32_t IndexRecord::FrameSize() const
{
    return FrameSizeAt(Raw.data());
}

double IndexRecord::FrameTime() const
{
    return FrameTimeAt(Raw.data());
}

std::int32_t IndexRecord::InputNo() const
{
    return InputNoAt(Raw.data());
}

std::int32_t IndexRecord::SystemNo() const
{
    return SystemNoAt(Raw.data());
}

} // namespace archive
