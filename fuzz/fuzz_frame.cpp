// Arbitrary bytes as a frame: handed to JpegImage in a frame buffer, as the
// viewer does, and decoded with both colour settings (RGB32 and the 236-colour
// quantizer; greyscale frames are quantized in both). JpegError is the one
// expected failure; anything else, or a decoded picture that breaks what the
// window relies on, aborts.
#include "archive/FrameBuffer.h"
#include "decode/JpegImage.h"

#include <QImage>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Fuzz-only: pictures of more pixels than this are not decoded. Legitimate
// headers reach 2 GiB pictures, and decoding those (seconds and gigabytes each)
// would stall the run; this still takes a 704 x 576 camera frame. Pictures the
// decoder refuses for size are still decoded, since it refuses them before
// allocating.
constexpr qint64 kMaxFuzzPixels = 512 * 1024;

constexpr qint64 kMaxPictureBytes = INT_MAX; // as in JpegImage.cpp

bool ValidMessage(const JpegError &e)
{
    const char *text = e.what();
    if (std::strcmp(text, "Out of memory") == 0)
        return true;
    constexpr char prefix[] = "JPEG error #";
    if (std::strncmp(text, prefix, sizeof prefix - 1) != 0)
        return false;
    text += sizeof prefix - 1;
    if (*text == '-')
        ++text;
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// Decodes, giving the picture or nothing on JpegError (with its text checked).
std::optional<QImage> Decode(JpegImage &jpeg, QImage &target)
{
    try {
        jpeg.Decode(target);
        return target;
    } catch (const JpegError &e) {
        if (!ValidMessage(e))
            std::abort();
        return std::nullopt;
    }
}

// What the window draws from: full size, RGB32 with opaque pixels or a palette
// of at most 236 opaque colours that every pixel indexes.
void CheckPicture(const JpegImage &jpeg, const QImage &picture)
{
    if (picture.width() != jpeg.Width() || picture.height() != jpeg.Height())
        std::abort();
    if (picture.format() == QImage::Format_RGB32) {
        for (int y = 0; y < picture.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                if (qAlpha(row[x]) != 0xFF)
                    std::abort();
        }
    } else if (picture.format() == QImage::Format_Indexed8) {
        const int colours = picture.colorCount();
        if (colours < 1 || colours > 236)
            std::abort();
        for (const QRgb c : picture.colorTable())
            if (qAlpha(c) != 0xFF)
                std::abort();
        for (int y = 0; y < picture.height(); ++y) {
            const uchar *row = picture.constScanLine(y);
            for (int x = 0; x < picture.width(); ++x)
                if (row[x] >= colours)
                    std::abort();
        }
    } else {
        std::abort();
    }
}

// Byte for byte, palettes included. QImage's own comparison indexes the palette
// with every pixel unchecked, which the garbage filled in below would overrun.
bool SamePicture(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    const std::size_t rowBytes =
        static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    return true;
}

// True when the image holds exactly these bytes: what export writes.
bool Holds(const JpegImage &jpeg, const std::uint8_t *data, std::size_t size)
{
    return jpeg.Bytes().size() == size && (size == 0 || std::memcmp(jpeg.Bytes().data(), data, size) == 0);
}

// Loads and decodes in one setting; returns the picture when the frame decoded.
std::optional<QImage> Run(bool quantizeColour, const std::uint8_t *data, std::size_t size)
{
    archive::FrameBuffer frame;
    frame.resize(size);
    if (size > 0)
        std::memcpy(frame.data(), data, size);

    JpegImage jpeg(quantizeColour);
    jpeg.Load(frame);
    // The bytes are held for export whether or not they decode.
    if (!Holds(jpeg, data, size))
        std::abort();

    // The header pass alone, as export's callers read it, must agree with the
    // header the decoding pass reads.
    bool headerRead = true;
    JpegHeader header;
    try {
        header = ReadJpegHeader(data, size);
    } catch (const JpegError &e) {
        if (!ValidMessage(e))
            std::abort();
        headerRead = false;
    }

    QImage target;
    const qint64 width = header.width;
    const qint64 height = header.height;
    if (headerRead && (width <= 0 || height <= 0))
        std::abort();
    const bool refusedForSize =
        headerRead && (width + 3) / 4 * 4 > kMaxPictureBytes / height; // even at 1 byte a pixel
    if (!headerRead || refusedForSize || width * height > kMaxFuzzPixels) {
        // Only what fails before the pixels are reserved is decoded here; a
        // picture too large for this run is left alone.
        if (headerRead && !refusedForSize)
            return std::nullopt;
        try {
            jpeg.Decode(target);
        } catch (const JpegError &e) {
            const bool expected = headerRead ? std::strcmp(e.what(), "Out of memory") == 0 : ValidMessage(e);
            if (!expected || jpeg.HeaderValid() != headerRead || !Holds(jpeg, data, size))
                std::abort();
            return std::nullopt;
        }
        std::abort(); // a bad header, or a picture too large, decoded
    }

    const std::optional<QImage> first = Decode(jpeg, target);
    if (!jpeg.HeaderValid() || jpeg.Width() != width || jpeg.Height() != height ||
        jpeg.Progressive() != header.progressive || !Holds(jpeg, data, size))
        std::abort();
    if (!first)
        return std::nullopt;
    CheckPicture(jpeg, *first);
    const QImage expected = first->copy();

    // The next frame of the same size is decoded into the same storage while the
    // screen may still hold the previous picture: it must overwrite every pixel,
    // and must not write into the picture on screen.
    target.fill(0x5A);
    const QImage onScreen = target;
    const QImage onScreenBefore = onScreen.copy();
    const std::optional<QImage> again = Decode(jpeg, target);
    if (!again)
        std::abort();
    CheckPicture(jpeg, *again);
    if (!SamePicture(*again, expected) || !SamePicture(onScreen, onScreenBefore))
        std::abort();
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<QImage> plain = Run(false, data, size);
    const std::optional<QImage> quantized = Run(true, data, size);
    // Only colour frames differ between the settings (RGB32 against a palette);
    // greyscale and ink frames must come out the same in both.
    if (plain && quantized) {
        const bool colourPair =
            plain->format() == QImage::Format_RGB32 && quantized->format() == QImage::Format_Indexed8;
        if (!colourPair && !SamePicture(*plain, *quantized))
            std::abort();
    }
    return 0;
}
