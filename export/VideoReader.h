#pragma once
// Reading a video back packet by packet through libavformat, never decoding:
// what a receiver's player would be handed, byte for byte.
#include <cstddef>
#include <cstdint>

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

    // Reads the open file fd from its start. Throws std::runtime_error when it
    // is not a video libavformat can read.
    explicit VideoReader(int fd);
    ~VideoReader();
    VideoReader(const VideoReader &) = delete;
    VideoReader &operator=(const VideoReader &) = delete;

    // The next packet, valid until the next call; false at the end. Throws
    // std::runtime_error for a read error.
    bool Next(Packet &packet);

private:
    static int Read(void *opaque, std::uint8_t *buffer, int size);
    static std::int64_t Seek(void *opaque, std::int64_t offset, int whence);

    int fd_;
    std::int64_t position_ = 0;
    AVFormatContext *context_ = nullptr;
    AVIOContext *io_ = nullptr;
    AVPacket *packet_ = nullptr;
};
