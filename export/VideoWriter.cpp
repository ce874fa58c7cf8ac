#include "export/VideoWriter.h"

#include "core/SafeFileWrite.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kIoBufferSize = 256 * 1024;
constexpr AVRational kMilliseconds{1, 1000};

[[noreturn]] void StreamWriteError()
{
    throw FileWriteError(kStreamWriteError);
}

} // namespace

VideoWriter::VideoWriter(int fd, VideoContainer container, int width, int height, double frameRate)
    : fd_(fd), container_(container)
{
    // libavformat's own messages would reach stderr; its errors come back as
    // return values and become the program's messages.
    av_log_set_level(AV_LOG_QUIET);
    const char *formatName = container == VideoContainer::Matroska ? "matroska" : "avi";
    if (avformat_alloc_output_context2(&context_, nullptr, formatName, nullptr) < 0 || context_ == nullptr)
        StreamWriteError();

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
    if (buffer == nullptr)
        StreamWriteError();
    context_->pb = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &VideoWriter::WritePacket,
                                      &VideoWriter::Seek);
    if (context_->pb == nullptr) {
        av_free(buffer);
        StreamWriteError();
    }
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;

    video_ = avformat_new_stream(context_, nullptr);
    if (video_ == nullptr)
        StreamWriteError();
    video_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video_->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    video_->codecpar->width = width;
    video_->codecpar->height = height;
    if (container == VideoContainer::Matroska) {
        video_->time_base = kMilliseconds;
        subtitles_ = avformat_new_stream(context_, nullptr);
        if (subtitles_ == nullptr)
            StreamWriteError();
        subtitles_->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        subtitles_->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        subtitles_->time_base = kMilliseconds;
        subtitles_->disposition = AV_DISPOSITION_DEFAULT; // shown unless the viewer turns it off
        av_dict_set(&subtitles_->metadata, "title", "Время, система, вход", 0);
    } else {
        const AVRational rate = av_d2q(frameRate, 100000);
        video_->time_base = av_inv_q(rate);
        video_->avg_frame_rate = rate;
        video_->r_frame_rate = rate;
    }
    av_dict_set(&context_->metadata, "encoder", "datview", 0);
    AVDictionary *options = nullptr;
    if (container == VideoContainer::Matroska) {
        // The manifest's SHA-256 already covers every byte; a CRC per cluster
        // would only cost another pass over the frames.
        av_dict_set(&options, "write_crc32", "0", 0);
        // Clusters are built in memory before they are written: small ones
        // keep that buffer in reused heap instead of fresh pages each time.
        av_dict_set(&options, "cluster_size_limit", "1048576", 0);
    }
    const int opened = avformat_write_header(context_, &options);
    av_dict_free(&options);
    Check(opened);
}

VideoWriter::~VideoWriter()
{
    if (context_ == nullptr)
        return;
    if (context_->pb != nullptr) {
        av_freep(&context_->pb->buffer);
        avio_context_free(&context_->pb);
    }
    avformat_free_context(context_);
}

void VideoWriter::Check(int result)
{
    if (result < 0 || writeFailed_ || (context_->pb != nullptr && context_->pb->error < 0))
        StreamWriteError();
}

void VideoWriter::WriteFrame(const std::uint8_t *data, std::size_t size, std::int64_t ptsMs,
                             std::int64_t durationMs, const std::string &subtitle)
{
    AVPacket *packet = av_packet_alloc();
    if (packet == nullptr)
        StreamWriteError();
    struct Release {
        AVPacket *packet;
        ~Release() { av_packet_free(&packet); }
    } release{packet};

    // Not reference-counted: av_write_frame reads the bytes where they are.
    packet->data = const_cast<std::uint8_t *>(data);
    packet->size = static_cast<int>(size);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = video_->index;
    if (container_ == VideoContainer::Matroska) {
        packet->pts = packet->dts = av_rescale_q(ptsMs, kMilliseconds, video_->time_base);
        packet->duration = av_rescale_q(durationMs, kMilliseconds, video_->time_base);
    } else {
        packet->pts = packet->dts = frames_;
        packet->duration = 1;
    }
    Check(av_write_frame(context_, packet));
    ++frames_;

    if (subtitles_ == nullptr)
        return;
    av_packet_unref(packet);
    packet->data = reinterpret_cast<std::uint8_t *>(const_cast<char *>(subtitle.data()));
    packet->size = static_cast<int>(subtitle.size());
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = subtitles_->index;
    packet->pts = packet->dts = av_rescale_q(ptsMs, kMilliseconds, subtitles_->time_base);
    packet->duration = av_rescale_q(durationMs, kMilliseconds, subtitles_->time_base);
    Check(av_write_frame(context_, packet));
}

void VideoWriter::Finish()
{
    Check(av_write_trailer(context_));
    avio_flush(context_->pb);
    Check(0);
}

int VideoWriter::WritePacket(void *opaque, std::uint8_t *buffer, int size)
{
    auto *self = static_cast<VideoWriter *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            self->writeFailed_ = true; // a full disk or the file size limit
            return n < 0 ? AVERROR(errno) : AVERROR(EIO);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t VideoWriter::Seek(void *opaque, std::int64_t offset, int whence)
{
    auto *self = static_cast<VideoWriter *>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}
