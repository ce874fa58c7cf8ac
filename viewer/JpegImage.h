#pragma once
// The frame picture: keeps the compressed bytes of the last frame loaded and
// decodes them with libjpeg. All libjpeg calls live in JpegImage.cpp.
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace archive {
class FrameBuffer;
}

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

class JpegImage {
public:
    // quantizeColour: colour frames go through the two-pass 236-colour
    // quantizer (chosen once at start, when the screen has 8 bits or fewer).
    explicit JpegImage(bool quantizeColour = false);
    ~JpegImage();
    JpegImage(const JpegImage &) = delete;
    JpegImage &operator=(const JpegImage &) = delete;

    // Takes the frame's bytes (replacing the previous frame's even when the
    // header then fails), drops nothing else, and reads the header.
    // Throws JpegError.
    void Load(const archive::FrameBuffer &frame);
    void Load(const std::uint8_t *data, std::size_t size);

    // Decodes the bytes held into target, reusing target's storage when its
    // size and format already fit. Colour and greyscale frames come out as
    // Format_RGB32 (greyscale as its 236 dithered grey levels), quantized
    // colour as Format_Indexed8. Throws JpegError; target is then unspecified.
    void Decode(QImage &target) const;

    const std::vector<std::uint8_t> &Bytes() const { return bytes_; }
    bool HeaderValid() const { return headerValid_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Progressive() const { return progressive_; }
    bool QuantizesColour() const { return quantizeColour_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool quantizeColour_ = false;
    bool headerValid_ = false;
    int width_ = 0;
    int height_ = 0;
    bool progressive_ = false;
};
