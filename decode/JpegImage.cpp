#include "decode/JpegImage.h"

#include "decode/GreyDither.h"

#include <QSize>
#include <QtGlobal>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it (cstdio above).
#include <jpeglib.h>

namespace {

constexpr int kPaletteColours = 236;
constexpr std::size_t kMessageSize = 64;

// libjpeg's own big buffers (whole-image coefficients for progressive frames,
// the two-pass quantizer's image) stay below this; beyond it the library
// reports an error instead of reserving gigabytes for a forged header.
constexpr long kMaxDecoderMemory = 512L * 1024 * 1024;

// A picture whose pixels would need more than this is refused as out of
// memory: with overcommit the allocation itself may "succeed" and only fail
// once the rows are written.
constexpr qsizetype kMaxPictureBytes = std::numeric_limits<int>::max();

// Four bytes per pixel written by libjpeg must read back as QImage's 0xffRRGGBB
// word. The alpha variants fill the fourth byte with 0xff; the X ones leave it
// undefined.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kPixelSpace = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kPixelSpace = JCS_EXT_ARGB;
#endif

struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to us
    std::jmp_buf jump;
    char *message;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    std::snprintf(err->message, kMessageSize, "JPEG error #%d", err->pub.msg_code);
    std::longjmp(err->jump, 1);
}

// Warnings (a frame cut short, corrupt data) are not reported; trace output neither.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Where a picture's pixels start: 16 bytes past a page boundary, as a fresh
// large allocation of the C library is placed. Qt stretches a picture placed
// on a 32-byte boundary about half as fast (measured from 640x480 to
// 2560x1440), and the heap hands out either, by chance of what came before.
constexpr std::size_t kPictureAlign = 4096;
constexpr std::size_t kPictureOffset = 16;

void FreePicture(void *memory)
{
    std::free(memory);
}

// A width x height picture of the format over memory placed as above, or a
// null image when the memory cannot be had.
QImage PlacedPicture(int width, int height, qsizetype rowBytes, QImage::Format format)
{
    const std::size_t bytes = static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height);
    const std::size_t total = (bytes + kPictureOffset + kPictureAlign - 1) / kPictureAlign * kPictureAlign;
    std::unique_ptr<void, void (*)(void *)> memory(std::aligned_alloc(kPictureAlign, total), FreePicture);
    if (!memory)
        return QImage();
    QImage image(static_cast<uchar *>(memory.get()) + kPictureOffset, width, height, rowBytes, format,
                 FreePicture, memory.get());
    if (!image.isNull())
        memory.release(); // the picture frees it
    return image;
}

// Makes target a width x height picture of the format, keeping its storage when
// it already fits and nothing else shares it, and returns its writable pixels,
// or nullptr when the memory cannot be had. No libjpeg calls here.
uchar *PreparePicture(QImage &target, int width, int height, QImage::Format format) noexcept
{
    try {
        // A copy still on screen keeps its pixels: the decoder gets new memory
        // (every pixel is written anyway, so nothing is copied).
        if (target.isNull() || target.width() != width || target.height() != height ||
            target.format() != format || !target.isDetached()) {
            const qsizetype pixelBytes = format == QImage::Format_Indexed8 ? 1 : 4;
            const qsizetype rowBytes = ((qsizetype(width) * pixelBytes + 3) / 4) * 4;
            target = QImage();
            if (rowBytes > kMaxPictureBytes / height)
                return nullptr;
            target = PlacedPicture(width, height, rowBytes, format);
            if (target.isNull())
                return nullptr;
        }
        return target.bits();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Copies libjpeg's colormap into target's palette, touching only the entries
// that differ.
bool SetPalette(QImage &target, JSAMPARRAY colormap, int colours, int components) noexcept
{
    try {
        if (target.colorCount() != colours)
            target.setColorCount(colours);
        for (int i = 0; i < colours; ++i) {
            const QRgb rgb = components == 1 ? qRgb(colormap[0][i], colormap[0][i], colormap[0][i])
                                             : qRgb(colormap[0][i], colormap[1][i], colormap[2][i]);
            if (target.color(i) != rgb)
                target.setColor(i, rgb);
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// Turns a row of CMYK read into a Format_RGB32 row, in place (both 4 bytes a
// pixel). Adobe writes the inks inverted: 255 means no ink.
void InksToRgb(uchar *row, int width, bool inverted)
{
    auto *out = reinterpret_cast<QRgb *>(row);
    for (int x = 0; x < width; ++x) {
        const uchar *p = row + 4 * x;
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
    }
}

// Every libjpeg call lives here. Reads the header into header (headerRead
// says whether it got that far) and, when target is given, decodes the frame
// into it in the same pass. On failure returns false with the text for
// JpegError in message; the decompressor is destroyed on every path.
// Nothing with a destructor lives across the setjmp below.
// cover, when valid, is the area the picture is for (see ReductionToCover).
bool RunDecoder(const std::uint8_t *data, std::size_t size, bool quantizeColour, JpegHeader &header,
                bool &headerRead, QImage *target, QSize cover, char *message)
{
    headerRead = false;
    jpeg_decompress_struct cinfo{}; // mem stays null if creation itself fails
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.message = message;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    // The library's source manager: an early end of data becomes a warning and
    // a fake end of image, so a cut frame shows what it holds. Empty input is
    // its error.
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    header.width = static_cast<int>(cinfo.image_width);
    header.height = static_cast<int>(cinfo.image_height);
    header.progressive = cinfo.progressive_mode;
    headerRead = true;
    if (target == nullptr) {
        jpeg_destroy_decompress(&cinfo);
        return true;
    }

    cinfo.scale_num = 1;
    cinfo.scale_denom = !cover.isValid() ? 1
                                         : static_cast<unsigned>(ReductionToCover(
                                               header.width, header.height, cover.width(), cover.height()));
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.buffered_image = FALSE;
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    if (grey) {
        // Plain 8-bit grey, dithered to the grey levels row by row below.
        cinfo.out_color_space = JCS_GRAYSCALE;
        cinfo.quantize_colors = FALSE;
    } else if (quantizeColour && !inks) {
        // The two-pass quantizer works on plain RGB only.
        cinfo.out_color_space = JCS_RGB;
        cinfo.quantize_colors = TRUE;
        cinfo.two_pass_quantize = TRUE;
        cinfo.desired_number_of_colors = kPaletteColours;
        cinfo.dither_mode = JDITHER_FS;
    } else {
        // Ink frames come out as CMYK and are turned into RGB below.
        cinfo.out_color_space = inks ? JCS_CMYK : kPixelSpace;
        cinfo.quantize_colors = FALSE;
    }
    const QImage::Format format = cinfo.quantize_colors ? QImage::Format_Indexed8 : QImage::Format_RGB32;

    // Allocate before the library starts, which for progressive and two-pass
    // frames already reads the whole image.
    jpeg_calc_output_dimensions(&cinfo);
    uchar *const pixels = PreparePicture(*target, static_cast<int>(cinfo.output_width),
                                         static_cast<int>(cinfo.output_height), format);
    if (pixels == nullptr) {
        std::snprintf(message, kMessageSize, "Out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const qsizetype rowBytes = target->bytesPerLine();

    jpeg_start_decompress(&cinfo);
    const int width = static_cast<int>(cinfo.output_width);
    JSAMPROW greyRow = nullptr;
    int *greyErrors = nullptr;
    if (grey) {
        // From the decompressor's own pool, released with it: nothing of ours per frame.
        const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
        greyRow = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width, 1)[0];
        const std::size_t errorBytes = (static_cast<std::size_t>(width) + 2) * sizeof(int);
        greyErrors = static_cast<int *>((*cinfo.mem->alloc_large)(common, JPOOL_IMAGE, errorBytes));
        std::memset(greyErrors, 0, errorBytes);
    } else if (cinfo.quantize_colors && !SetPalette(*target, cinfo.colormap, cinfo.actual_number_of_colors,
                                                    cinfo.out_color_components)) {
        std::snprintf(message, kMessageSize, "Out of memory");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION y = cinfo.output_scanline;
        uchar *const rowStart = pixels + rowBytes * y;
        JSAMPROW row = grey ? greyRow : rowStart;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (grey)
            DitherGreyRow(greyRow, rowStart, width, greyErrors, y % 2 != 0);
        else if (inks)
            InksToRgb(rowStart, width, cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

int ReductionToCover(int width, int height, int coverWidth, int coverHeight)
{
    // libjpeg's output size at 1/n is the frame's size divided by n, rounded up.
    const auto covers = [&](int n) {
        return (static_cast<long long>(width) + n - 1) / n >= coverWidth &&
               (static_cast<long long>(height) + n - 1) / n >= coverHeight;
    };
    for (int n : {8, 4, 2})
        if (covers(n))
            return n;
    return 1;
}

JpegImage::JpegImage(bool quantizeColour) : quantizeColour_(quantizeColour) {}

JpegImage::~JpegImage() = default;

void JpegImage::Load(archive::FrameBuffer &frame) noexcept
{
    bytes_.swap(frame);
    headerValid_ = false;
    header_ = {};
}

void JpegImage::Load(const std::uint8_t *data, std::size_t size)
{
    archive::FrameBuffer copy;
    copy.resize(size);
    if (size > 0)
        std::memcpy(copy.data(), data, size);
    Load(copy);
}

void JpegImage::Decode(QImage &target)
{
    Run(target, QSize());
}

void JpegImage::DecodeToCover(QImage &target, int coverWidth, int coverHeight)
{
    Run(target, QSize(std::max(coverWidth, 0), std::max(coverHeight, 0)));
}

void JpegImage::Run(QImage &target, QSize cover)
{
    char message[kMessageSize] = {};
    const bool ok = RunDecoder(bytes_.data(), bytes_.size(), quantizeColour_, header_, headerValid_, &target,
                               cover, message);
    if (!headerValid_)
        header_ = {};
    if (!ok)
        throw JpegError(message);
}

JpegHeader ReadJpegHeader(const std::uint8_t *data, std::size_t size)
{
    JpegHeader header;
    bool headerRead = false;
    char message[kMessageSize] = {};
    if (!RunDecoder(data, size, false, header, headerRead, nullptr, QSize(), message))
        throw JpegError(message);
    return header;
}
