#include "archive/FrameBuffer.h"

#include "archive/ArchiveError.h"

#include <new>
#include <utility>

namespace archive {

void FrameBuffer::resize(std::size_t newSize)
{
    if (newSize > capacity_) {
        std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[newSize]);
        if (!grown)
            throw ArchiveError(kOutOfMemoryExpanding);
        bytes_ = std::move(grown); // old content is not kept: every caller refills
        capacity_ = newSize;
    }
    size_ = newSize;
}

void FrameBuffer::swap(FrameBuffer &other) noexcept
{
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
}

} // namespace archive
