#pragma once
// Reading a video back packet by packet through libavformat, never decoding:
// what a receiver's player would be handed, byte for byte. The file comes
// from outside, so only the one demuxer the manifest names is used, and
// nothing else is ever opened: no playlist entry, no second file, no network.
#include "export/VideoWriter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

class VideoReader {
public:
    struct Packet {
        bool video = false; // else a subtitle (or another stream's) packet
        std::int64_t ptsMs = 0;
        const std::uint8_t *data = nullptr;
        std::size_t size = 0;
    };

    // True asks the reading to stop; asked between packets and while
    // libavformat reads.
    using Cancelled = std::function<bool()>;

    // Reads the open file fd from its start as this container only. Throws
    // std::runtime_error when it is not such a video.
    VideoReader(int fd, VideoContainer container, Cancelled cancelled = {});
    ~VideoReader();
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;

    // The next packet, valid until the next call; false at the end. Throws
    // std::runtime_error for a read error, VideoReadCancelled once cancelled.
    bool Next(Packet &packet);

private:
    void Open(VideoContainer container);
    void Release() noexcept;
    static int Read(void *opaque, std::uint8_t *buffer, int size);
    static std::int64_t Seek(void *opaque, std::int64_t offset, int whence);
    static int Interrupt(void *opaque);

    int fd_;
    Cancelled cancelled_;
    std::int64_t position_ = 0;
    AVFormatContext *context_ = nullptr;
    AVIOContext *io_ = nullptr;
    AVPacket *packet_ = nullptr;
};

// Thrown by VideoReader when its Cancelled answered true.
class VideoReadCancelled : public std::runtime_error {
public:
    VideoReadCancelled() : std::runtime_error("cancelled") {}
};
