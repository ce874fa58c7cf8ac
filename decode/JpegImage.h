#pragma once
// The frame picture: holds the compressed bytes of the last frame loaded and
// decodes them with libjpeg. All libjpeg calls live in JpegImage.cpp.
#include "archive/FrameBuffer.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

// "JPEG error #<code>" from the decoder, or "Out of memory" for a picture too large.
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a frame's header says, read without decoding the image.
struct JpegHeader {
    int width = 0;
    int height = 0;
    bool progressive = false;
};

// Reads the header of the JPEG in data (libjpeg's header pass only, the same
// checks as displaying it). Throws JpegError for bytes that are not a JPEG.
JpegHeader ReadJpegHeader(const std::uint8_t *data, std::size_t size);

// The reduction (1, 2, 4 or 8: libjpeg's scale 1/n) for a width x height frame
// shown on a coverWidth x coverHeight area: the largest whose output is still
// at least the area's size in both directions, 1 when even full size is not.
int ReductionToCover(int width, int height, int coverWidth, int coverHeight);

// How one frame is decoded, beyond the viewer's fixed settings.
struct FrameDecodeOptions {
    bool quantizeColour = false;
    // The area the picture is for (see ReductionToCover); invalid: full size.
    QSize cover;
    // 1, 2, 4 or 8 overrides cover; 0: from cover.
    int reduction = 0;
    // 8-bit luminance (Format_Grayscale8), no dither: what a change detector reads.
    bool luminance = false;
    // Output rows first..last only (last -1: to the bottom); the rows below
    // last are never decoded. The picture is the range's rows of the whole one.
    int firstRow = 0;
    int lastRow = -1;
    // Set from elsewhere: the decode ends at the next few rows.
    const std::atomic<bool> *cancel = nullptr;
};

enum class FrameDecodeOutcome { Done, Failed, Cancelled };

// One libjpeg decompressor kept for many frames, for a thread of its own:
// the same pixels and errors as JpegImage with the same settings.
class ReusedDecoder {
public:
    ReusedDecoder();
    ~ReusedDecoder();
    ReusedDecoder(const ReusedDecoder &) = delete;
    ReusedDecoder &operator=(const ReusedDecoder &) = delete;

    // Decodes into target (storage reused as JpegImage::Decode does). Failed
    // leaves "JPEG error #<code>" or "Out of memory" in error.
    FrameDecodeOutcome Decode(const std::uint8_t *data, std::size_t size, const FrameDecodeOptions &options,
                              QImage &target, JpegHeader &header, std::string &error);

private:
    struct Decompressor;
    bool Create(char *message);
    std::unique_ptr<Decompressor> decompressor_;
};

class JpegImage {
public:
    // quantizeColour: colour frames go through the two-pass 236-colour
    // quantizer (chosen once at start, when the screen has 8 bits or fewer).
    explicit JpegImage(bool quantizeColour = false);
    ~JpegImage();
    JpegImage(const JpegImage &) = delete;
    JpegImage &operator=(const JpegImage &) = delete;

    // Takes the frame's bytes by swapping buffers, without copying them: frame
    // gets the previous frame's buffer back, to be refilled by the next read.
    // The new bytes replace the previous frame's whatever decoding does next;
    // the header values are cleared until Decode reads them.
    void Load(archive::FrameBuffer &frame) noexcept;
    // The same from bytes owned elsewhere, which are copied.
    void Load(const std::uint8_t *data, std::size_t size);

    // Reads the header of the bytes held and decodes them into target in one
    // libjpeg pass, reusing target's storage when its size and format already
    // fit and no copy shares it (a copy keeps its pixels). Colour and
    // greyscale frames come out as Format_RGB32 (greyscale as its 236 dithered
    // grey levels), quantized colour as Format_Indexed8. Throws JpegError;
    // target is then unspecified, and the header values stay as far as the
    // header was read.
    void Decode(QImage &target);
    // The same at ReductionToCover(frame, cover): a picture for a small area
    // costs a fraction of the full decode. Grey frames are dithered as above.
    void DecodeToCover(QImage &target, int coverWidth, int coverHeight);

    // The bytes the decoder was given: what export writes.
    std::span<const std::uint8_t> Bytes() const { return {bytes_.data(), bytes_.size()}; }
    bool HeaderValid() const { return headerValid_; }
    int Width() const { return header_.width; }
    int Height() const { return header_.height; }
    bool Progressive() const { return header_.progressive; }
    bool QuantizesColour() const { return quantizeColour_; }

private:
    // cover invalid: full size.
    void Run(QImage &target, QSize cover);

    archive::FrameBuffer bytes_;
    bool quantizeColour_ = false;
    bool headerValid_ = false;
    JpegHeader header_;
};
