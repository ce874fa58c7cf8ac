#include "decode/JpegImage.h"

#include "decode/GreyDither.h"

#include <QSize>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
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

// The luminance of a CMYK row (4 bytes a pixel, read into inks) into out.
void InksToLuminance(uchar *inks, uchar *out, int width, bool inverted)
{
    InksToRgb(inks, width, inverted);
    const auto *rgb = reinterpret_cast<const QRgb *>(inks);
    for (int x = 0; x < width; ++x)
        out[x] = static_cast<uchar>(qGray(rgb[x]));
}

void SetErrorManager(jpeg_decompress_struct &cinfo, ErrorManager &err, char *message)
{
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.message = message;
}

// Ends the decompressor's work on a frame: a reused one is only reset, so its
// permanent memory serves the next frame; a frame's own one is destroyed.
void EndDecoder(jpeg_decompress_struct &cinfo, bool reused)
{
    if (reused)
        jpeg_abort_decompress(&cinfo);
    else
        jpeg_destroy_decompress(&cinfo);
}

enum class RunResult { Done, Failed, Cancelled };

// Every libjpeg call lives here. Reads the header into header (headerRead
// says whether it got that far) and, when target is given, decodes the frame
// into it in the same pass. On failure returns Failed with the text for
// JpegError in message; the decompressor is destroyed (or, when reused is
// given, reset for the next frame) on every path.
// Nothing with a destructor lives across the setjmp below.
// cover, when valid, is the area the picture is for (see ReductionToCover).
RunResult RunDecoder(jpeg_decompress_struct *reused, const std::uint8_t *data, std::size_t size,
                     const FrameDecodeOptions &options, JpegHeader &header, bool &headerRead, QImage *target,
                     char *message)
{
    headerRead = false;
    jpeg_decompress_struct own{}; // mem stays null if creation itself fails
    jpeg_decompress_struct &cinfo = reused != nullptr ? *reused : own;
    ErrorManager err;
    SetErrorManager(cinfo, err, message);
    if (setjmp(err.jump)) {
        EndDecoder(cinfo, reused != nullptr);
        return RunResult::Failed;
    }

    if (reused == nullptr) {
        jpeg_create_decompress(&cinfo);
        cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    }
    const QSize cover = options.cover;
    const bool quantizeColour = options.quantizeColour;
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
        EndDecoder(cinfo, reused != nullptr);
        return RunResult::Done;
    }

    cinfo.scale_num = 1;
    cinfo.scale_denom = options.reduction > 0 ? static_cast<unsigned>(options.reduction)
                        : !cover.isValid()    ? 1
                                              : static_cast<unsigned>(ReductionToCover(
                                                    header.width, header.height, cover.width(), cover.height()));
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.buffered_image = FALSE;
    const bool inks = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // Plain luminance: what libjpeg gives as grey from grey, YCbCr, YCCK and RGB
    // frames, without dither; ink frames are read as colour and weighed below.
    const bool luminance = options.luminance;
    const bool luminanceDirect = luminance && !inks;
    if (luminanceDirect) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        cinfo.quantize_colors = FALSE;
    } else if (luminance) {
        cinfo.out_color_space = JCS_CMYK;
        cinfo.quantize_colors = FALSE;
    } else if (grey) {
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
    const QImage::Format format = luminance               ? QImage::Format_Grayscale8
                                  : cinfo.quantize_colors ? QImage::Format_Indexed8
                                                          : QImage::Format_RGB32;

    // Allocate before the library starts, which for progressive and two-pass
    // frames already reads the whole image. A row range keeps only its rows.
    jpeg_calc_output_dimensions(&cinfo);
    const int outputHeight = static_cast<int>(cinfo.output_height);
    const int firstRow = std::clamp(options.firstRow, 0, outputHeight - 1);
    const int lastRow =
        options.lastRow < 0 ? outputHeight - 1 : std::clamp(options.lastRow, firstRow, outputHeight - 1);
    uchar *const pixels =
        PreparePicture(*target, static_cast<int>(cinfo.output_width), lastRow - firstRow + 1, format);
    if (pixels == nullptr) {
        std::snprintf(message, kMessageSize, "Out of memory");
        EndDecoder(cinfo, reused != nullptr);
        return RunResult::Failed;
    }
    const qsizetype rowBytes = target->bytesPerLine();

    jpeg_start_decompress(&cinfo);
    const int width = static_cast<int>(cinfo.output_width);
    const auto common = reinterpret_cast<j_common_ptr>(&cinfo);
    // Rows above the range are read into this one and dropped: the dither runs
    // through them, so the range's rows are those of the whole picture.
    JSAMPROW aboveRow = nullptr;
    if (firstRow > 0)
        aboveRow = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE,
                                              cinfo.output_width * static_cast<JDIMENSION>(4), 1)[0];
    JSAMPROW inkRow = nullptr;
    if (luminance && !luminanceDirect)
        inkRow = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE,
                                            cinfo.output_width * static_cast<JDIMENSION>(4), 1)[0];
    JSAMPROW greyRow = nullptr;
    int *greyErrors = nullptr;
    if (luminance) {
        // No dither, no palette: the rows are the luminance itself.
    } else if (grey) {
        // From the decompressor's own pool, released with it: nothing of ours per frame.
        greyRow = (*cinfo.mem->alloc_sarray)(common, JPOOL_IMAGE, cinfo.output_width, 1)[0];
        const std::size_t errorBytes = (static_cast<std::size_t>(width) + 2) * sizeof(int);
        greyErrors = static_cast<int *>((*cinfo.mem->alloc_large)(common, JPOOL_IMAGE, errorBytes));
        std::memset(greyErrors, 0, errorBytes);
    } else if (cinfo.quantize_colors && !SetPalette(*target, cinfo.colormap, cinfo.actual_number_of_colors,
                                                    cinfo.out_color_components)) {
        std::snprintf(message, kMessageSize, "Out of memory");
        EndDecoder(cinfo, reused != nullptr);
        return RunResult::Failed;
    }
    constexpr JDIMENSION kCancelCheckRows = 16;
    while (cinfo.output_scanline <= static_cast<JDIMENSION>(lastRow)) {
        const JDIMENSION y = cinfo.output_scanline;
        if (options.cancel != nullptr && y % kCancelCheckRows == 0 &&
            options.cancel->load(std::memory_order_relaxed)) {
            EndDecoder(cinfo, reused != nullptr);
            return RunResult::Cancelled;
        }
        const bool kept = y >= static_cast<JDIMENSION>(firstRow);
        uchar *const rowStart = kept ? pixels + rowBytes * (y - static_cast<JDIMENSION>(firstRow)) : aboveRow;
        JSAMPROW row = inkRow != nullptr ? inkRow : grey && !luminance ? greyRow : rowStart;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (inkRow != nullptr)
            InksToLuminance(inkRow, rowStart, width, cinfo.saw_Adobe_marker);
        else if (grey && !luminance)
            DitherGreyRow(greyRow, rowStart, width, greyErrors, y % 2 != 0);
        else if (inks && !luminance)
            InksToRgb(rowStart, width, cinfo.saw_Adobe_marker);
    }
    if (cinfo.output_scanline < cinfo.output_height) {
        // The rows asked for are decoded: the rest of the frame is never read.
        EndDecoder(cinfo, reused != nullptr);
        return RunResult::Done;
    }
    jpeg_finish_decompress(&cinfo);
    EndDecoder(cinfo, reused != nullptr);
    return RunResult::Done;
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
    FrameDecodeOptions options;
    options.quantizeColour = quantizeColour_;
    options.cover = cover;
    const bool ok = RunDecoder(nullptr, bytes_.data(), bytes_.size(), options, header_, headerValid_, &target,
                               message) == RunResult::Done;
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
    if (RunDecoder(nullptr, data, size, FrameDecodeOptions{}, header, headerRead, nullptr, message) !=
        RunResult::Done)
        throw JpegError(message);
    return header;
}

// The decompressor is made once; each frame resets it (jpeg_abort_decompress)
// instead of destroying it, so a worker's libjpeg memory stays in place.
struct ReusedDecoder::Decompressor {
    jpeg_decompress_struct cinfo{};
    bool created = false;
};

ReusedDecoder::ReusedDecoder() : decompressor_(std::make_unique<Decompressor>()) {}

ReusedDecoder::~ReusedDecoder()
{
    if (decompressor_->created)
        jpeg_destroy_decompress(&decompressor_->cinfo);
}

bool ReusedDecoder::Create(char *message)
{
    if (decompressor_->created)
        return true;
    jpeg_decompress_struct &cinfo = decompressor_->cinfo;
    ErrorManager err;
    SetErrorManager(cinfo, err, message);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    decompressor_->created = true;
    return true;
}

FrameDecodeOutcome ReusedDecoder::Decode(const std::uint8_t *data, std::size_t size,
                                         const FrameDecodeOptions &options, QImage &target,
                                         JpegHeader &header, std::string &error)
{
    char message[kMessageSize] = {};
    header = {};
    if (!Create(message)) {
        error = message;
        return FrameDecodeOutcome::Failed;
    }
    bool headerRead = false;
    switch (RunDecoder(&decompressor_->cinfo, data, size, options, header, headerRead, &target, message)) {
    case RunResult::Done: return FrameDecodeOutcome::Done;
    case RunResult::Cancelled: return FrameDecodeOutcome::Cancelled;
    case RunResult::Failed: break;
    }
    if (!headerRead)
        header = {};
    error = message;
    return FrameDecodeOutcome::Failed;
}
