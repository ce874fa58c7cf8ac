#pragma once
// A growable byte buffer that keeps its capacity between frames, so steady
// playback allocates nothing. Unlike std::vector, growing leaves bytes uninitialised.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace archive {

class FrameBuffer {
public:
    const std::uint8_t *data() const { return bytes_.get(); }
    std::uint8_t *data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }

    // Throws ArchiveError(kOutOfMemoryExpanding) when the memory cannot be had.
    void resize(std::size_t newSize);
    void clear() { size_ = 0; }
    void swap(FrameBuffer &other) noexcept;

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace archive
