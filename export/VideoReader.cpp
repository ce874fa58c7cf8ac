#include "export/VideoReader.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReadBufferSize = 256 * 1024;

[[noreturn]] void NotAVideo()
{
    throw std::runtime_error("not a video that can be read");
}

// Every open a demuxer asks for besides the file itself (a playlist's entry,
// a concatenated file, a segment, a URL) is refused.
int RefuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

} // namespace

VideoReader::VideoReader(int fd, VideoContainer container, Cancelled cancelled)
    : fd_(fd), cancelled_(std::move(cancelled))
{
    try {
        Open(container);
    } catch (...) {
        Release(); // no destructor runs for an object whose constructor threw
        throw;
    }
}

void VideoReader::Open(VideoContainer container)
{
    av_log_set_level(AV_LOG_QUIET);
    const char *formatName = container == VideoContainer::Matroska ? "matroska" : "avi";
    const AVInputFormat *format = av_find_input_format(formatName);
    if (format == nullptr)
        NotAVideo();
    auto *buffer = static_cast<unsigned char *>(av_malloc(kReadBufferSize));
    if (buffer == nullptr)
        throw std::bad_alloc();
    io_ =
        avio_alloc_context(buffer, kReadBufferSize, 0, this, &VideoReader::Read, nullptr, &VideoReader::Seek);
    if (io_ == nullptr) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    context_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    if (context_ == nullptr || packet_ == nullptr)
        throw std::bad_alloc();
    context_->pb = io_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    context_->io_open = &RefuseNestedOpen;
    context_->interrupt_callback = {&VideoReader::Interrupt, this};
    AVDictionary *options = nullptr;
    av_dict_set(&options, "format_whitelist", formatName, 0);
    const int opened = avformat_open_input(&context_, nullptr, format, &options);
    av_dict_free(&options);
    if (opened < 0) {
        context_ = nullptr; // freed by libavformat on failure
        if (cancelled_ && cancelled_())
            throw VideoReadCancelled();
        NotAVideo();
    }
}

VideoReader::~VideoReader()
{
    Release();
}

void VideoReader::Release() noexcept
{
    av_packet_free(&packet_);
    if (context_ != nullptr)
        avformat_close_input(&context_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool VideoReader::Next(Packet &packet)
{
    if (cancelled_ && cancelled_())
        throw VideoReadCancelled();
    av_packet_unref(packet_);
    const int result = av_read_frame(context_, packet_);
    if (result == AVERROR_EOF)
        return false;
    if (result < 0) {
        if (cancelled_ && cancelled_())
            throw VideoReadCancelled();
        NotAVideo();
    }
    const AVStream *stream = context_->streams[packet_->stream_index];
    packet.video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    packet.ptsMs =
        packet_->pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(packet_->pts, stream->time_base, {1, 1000});
    packet.data = packet_->data;
    packet.size = static_cast<std::size_t>(packet_->size);
    return true;
}

int VideoReader::Interrupt(void *opaque)
{
    const auto *self = static_cast<const VideoReader *>(opaque);
    return self->cancelled_ && self->cancelled_() ? 1 : 0;
}

int VideoReader::Read(void *opaque, std::uint8_t *buffer, int size)
{
    auto *self = static_cast<VideoReader *>(opaque);
    for (;;) {
        const ssize_t n = ::pread(self->fd_, buffer, static_cast<std::size_t>(size), self->position_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        self->position_ += n;
        return static_cast<int>(n);
    }
}

std::int64_t VideoReader::Seek(void *opaque, std::int64_t offset, int whence)
{
    auto *self = static_cast<VideoReader *>(opaque);
    struct stat st {};
    if (::fstat(self->fd_, &st) != 0)
        return AVERROR(errno);
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return st.st_size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += self->position_; break;
    case SEEK_END: offset += st.st_size; break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0)
        return AVERROR(EINVAL);
    self->position_ = offset;
    return offset;
}
