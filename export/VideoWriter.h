#pragma once
// Motion-JPEG video through libavformat: each frame's bytes become one packet
// exactly as stored, a key frame, never decoded or encoded. Matroska carries
// millisecond times and a SubRip track with each frame's label; AVI has one
// constant rate.
#include <cstddef>
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;

enum class VideoContainer { Matroska, Avi };

class VideoWriter {
public:
    // Writes into the open file fd (seekable, from its start). frameRate is
    // AVI's constant rate. Throws FileWriteError("Stream write error").
    VideoWriter(int fd, VideoContainer container, int width, int height, double frameRate);
    ~VideoWriter();
    VideoWriter(const VideoWriter &) = delete;
    VideoWriter &operator=(const VideoWriter &) = delete;

    // ptsMs and durationMs are used by Matroska (AVI counts frames); the
    // subtitle shows under the frame for its duration. Throws FileWriteError.
    void WriteFrame(const std::uint8_t *data, std::size_t size, std::int64_t ptsMs, std::int64_t durationMs,
                    const std::string &subtitle);
    // Writes the index and headers. Throws FileWriteError.
    void Finish();

private:
    static int WritePacket(void *opaque, std::uint8_t *buffer, int size);
    static std::int64_t Seek(void *opaque, std::int64_t offset, int whence);
    void Check(int result);

    int fd_;
    VideoContainer container_;
    AVFormatContext *context_ = nullptr;
    AVStream *video_ = nullptr;
    AVStream *subtitles_ = nullptr;
    std::int64_t frames_ = 0;
    bool writeFailed_ = false;
};
