/*
 * Generates synthetic camera archives: a data file of JPEG frames laid end to end and an index
 * file of 51-byte records pointing into it. WriteArchive drives the work: for each record
 * FramePixels paints an image, EncodeJpeg compresses it, and the requested damage is applied
 * before the bytes are appended and the record is noted. Pictures depend on nothing but the frame
 * number and the options, so a caller can repaint a frame and compare it with what a decoder
 * returns. EditedRecords and WriteIndexFile rewrite an index without touching the data, and
 * WritePairs cuts one archive into several file pairs.
 */
#include "tools/SampleArchive.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace samplegen {
namespace {

// Largest side libjpeg accepts.
constexpr int kMaxJpegSide = 65500;

// xorshift32: tiny, fast and the same on every platform, so archives are reproducible.
class Prng {
public:
    // Zero is a fixed point of the xorshift steps: the generator would return 0 forever, so a zero
    // seed is replaced by a nonzero constant.
    explicit Prng(std::uint32_t seed) : state_(seed != 0 ? seed : 0x6D2B79F5u) {}
    std::uint32_t next()
    {
        // Each step is invertible, so a nonzero state can never turn into zero. Changing a shift
        // or the order changes every noisy picture generated so far.
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_;
};

// Turns a frame number into a generator seed. Neighbouring frames get unrelated streams, and each
// caller passes its own salt, so two painters do not share noise for the same frame.
std::uint32_t MixSeed(int frame, std::uint32_t salt)
{
    // Multiplication binds tighter than the exclusive or, so the salt is mixed into the product.
    // For frame 0 the product is 0 and the salt alone provides the seed.
    std::uint32_t h = static_cast<std::uint32_t>(frame) * 0x9E3779B9u ^ salt;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return h;
}

// The bounds must lie within 0..255, otherwise the cast would wrap the clamped value. Callers do
// their arithmetic in long so that sums below 0 or above 255 arrive here intact.
std::uint8_t ClampByte(long v, long lo = 0, long hi = 255)
{
    return static_cast<std::uint8_t>(std::clamp(v, lo, hi));
}

// 3x5 digit glyphs, one row per element, bit 2 = left column.
constexpr std::uint8_t kDigitFont[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// The band the record number is drawn in: rows [top, bottom) and a left margin.
struct DigitBand {
    int top, bottom, left;
};

// Shared by FillBlocks and InBackgroundArea, so the drawing and the test agree on where the digits
// start. A 640x480 frame gives rows 300 to 449 and a left margin of 40. The 64-bit products keep
// large heights from overflowing.
DigitBand BandFor(int width, int height)
{
    return {static_cast<int>(static_cast<std::int64_t>(height) * 5 / 8),
            static_cast<int>(static_cast<std::int64_t>(height) * 15 / 16), width / 16};
}

// The message names the limit; both FramePixels and EncodeJpeg call this before they allocate
// anything from the two sides.
void ValidateSize(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxJpegSide || height > kMaxJpegSide)
        throw std::invalid_argument("frame size must be 1.." + std::to_string(kMaxJpegSide) +
                                    " on each side");
}

// Paints one flat colour and the record number on top, so that a decoded frame can be identified
// by eye or by colour. The frame must not be negative: a minus sign has no glyph in the font
// table.
void FillBlocks(int frame, int width, int height, std::vector<Rgb> &image)
{
    const Rgb bg = FrameColour(frame);
    std::fill(image.begin(), image.end(), bg);

    const std::string text = std::to_string(frame);
    const int digits = static_cast<int>(text.size());
    const DigitBand band = BandFor(width, height);
    // Glyphs are 3 cells wide with 1 cell between them; fit the band's height and the width.
    const int byHeight = (band.bottom - band.top) / 5;
    // A number of n digits is 4n - 1 cells wide, as the last glyph needs no gap. At 640x480 with
    // three digits, the height allows 150 / 5 = 30 and the width 560 / 11 = 50, so cells are 30
    // pixels.
    const int byWidth = (width - 2 * band.left) / (4 * digits - 1);
    // On tiny frames either quotient can be 0. One pixel is the minimum, and the digits may then
    // run out of the band, which the limits in the pixel loops below cut off at the picture's
    // edge.
    const int cell = std::max(1, std::min(byHeight, byWidth));
    const Rgb ink = DigitColour(frame);
    for (int d = 0; d < digits; ++d) {
        const auto &glyph = kDigitFont[text[d] - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col) {
                // Column 0 tests bit value 4, column 1 tests 2 and column 2 tests 1, matching the
                // font's left-to-right order.
                if (!(glyph[row] & (4 >> col)))
                    continue;
                const int x0 = band.left + (d * 4 + col) * cell;
                const int y0 = band.top + row * cell;
                for (int y = y0; y < std::min(y0 + cell, height); ++y)
                    for (int x = x0; x < std::min(x0 + cell, width); ++x)
                        image[static_cast<std::size_t>(y) * width + x] = ink;
            }
    }
}

// Adds strong noise to a horizontal red ramp, a vertical green ramp and a diagonal blue one, which
// makes frames that compress poorly. One draw per pixel in row order feeds all three channels, so
// the loop order is part of the result.
void FillGradientNoise(int frame, int width, int height, std::vector<Rgb> &image)
{
    Prng prng(MixSeed(frame, 0x5EEDu));
    // The blue diagonal moves by 8 levels per frame and is back where it started after 32 frames.
    const long shift = (static_cast<long>(frame) * 8) % 256;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t n = prng.next();
            // Takes six bits from byte k of the draw, giving -32..31; separate bytes keep the
            // three channels from sharing bits.
            const auto noise = [n](int k) { return static_cast<long>((n >> (8 * k)) & 63u) - 32; };
            // The divisor is width - 1 so that the last column reaches exactly 255; the lower
            // bound of 1 covers a picture one pixel wide.
            const long r = static_cast<long>(x) * 255 / std::max(1, width - 1);
            const long g = static_cast<long>(y) * 255 / std::max(1, height - 1);
            const long b = (static_cast<long>(x) + y + shift) % 256;
            image[static_cast<std::size_t>(y) * width + x] = {
                ClampByte(r + noise(0)), ClampByte(g + noise(1)), ClampByte(b + noise(2))};
        }
}

// A street as a fixed camera sees it, scaled to any size: a sky gradient, a
// facade with a grid of windows, a road with lane marks, coarse texture on the
// walls and the road, two shapes that move from frame to frame, and a little
// sensor noise. Compresses like recorded footage rather than like noise.
void FillScene(int frame, int width, int height, std::vector<Rgb> &image)
{
    Prng prng(MixSeed(frame, 0x5CE7Eu));
    const auto at = [&](int x, int y) -> Rgb & { return image[static_cast<std::size_t>(y) * width + x]; };
    // At 480 rows the horizon is row 192 and the road starts at row 336. FillSceneEvents repeats
    // these fractions, and the car and person sizes below, to cover the movers, so both places
    // must change together.
    const int horizon = height * 2 / 5, roadTop = height * 7 / 10;
    const int cellW = std::max(4, width / 24), cellH = std::max(4, height / 14);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Texture that varies over a few pixels, the same in every frame.
            const std::uint32_t t = static_cast<std::uint32_t>((x / 3) * 73856093u ^ (y / 3) * 19349663u);
            // Yields -6..6, constant over blocks of 3x3 pixels. It depends on position alone, not
            // on the generator, which lets FillSceneEvents recompute the same wall and road
            // texture.
            const long grain = static_cast<long>((t >> 7) % 13) - 6;
            Rgb p;
            if (y < horizon) {
                const long v = 150 + 80 * y / std::max(1, horizon);
                p = {ClampByte(v - 40), ClampByte(v - 10), ClampByte(v + 20)};
            } else if (y < roadTop) {
                // A window fills roughly the middle half of its cell. With a width of 640 a cell
                // is 26 pixels wide and columns 7 to 18 of it are glass.
                const bool window = (x % cellW) > cellW / 4 && (x % cellW) < cellW * 3 / 4 &&
                                    ((y - horizon) % cellH) > cellH / 4 &&
                                    ((y - horizon) % cellH) < cellH * 3 / 4;
                p = window ? Rgb{60, 70, 85}
                           : Rgb{ClampByte(170 + grain), ClampByte(140 + grain), ClampByte(110 + grain)};
            } else {
                // The lane mark lies around the middle row of the road, with dashes and gaps of a
                // sixteenth of the width each. At 640x480 that is rows 404 to 412 and dashes of 40
                // pixels.
                const bool mark = std::abs(y - (roadTop + height) / 2) < std::max(1, height / 90) &&
                                  (x / std::max(1, width / 16)) % 2 == 0;
                p = mark ? Rgb{230, 230, 220}
                         : Rgb{ClampByte(90 + grain), ClampByte(90 + grain), ClampByte(95 + grain)};
            }
            at(x, y) = p;
        }
    // A car along the road and a person along the facade, moving a little each frame.
    const auto box = [&](int x0, int y0, int w, int h, Rgb c) {
        // Both ranges are cut to the picture, so a box may start or end outside it.
        for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x)
                at(x, y) = c;
    };
    const int carW = width / 6, carH = height / 10;
    // The car's left edge wraps before the car would leave the picture on the right. At width 640
    // it is 106 pixels wide and moves between 6 and 7 pixels a frame.
    box((frame * width / 97) % std::max(1, width - carW), roadTop + height / 20, carW, carH,
        FrameColour(frame));
    // Walks from right to left, about 3 pixels a frame at width 640. In frame 0 it starts on the
    // last column, so just that one column is visible.
    box(width - 1 - (frame * width / 211) % width, horizon + height / 6, std::max(2, width / 40), height / 6,
        Rgb{40, 40, 60});
    // Sensor noise comes last so that it also covers the movers. Three bits per channel give
    // -3..4.
    for (Rgb &p : image) {
        const std::uint32_t n = prng.next();
        const auto noise = [n](int k) { return static_cast<long>((n >> (8 * k)) & 7u) - 3; };
        p = {ClampByte(p.r + noise(0)), ClampByte(p.g + noise(1)), ClampByte(p.b + noise(2))};
    }
}

// The street of FillScene standing still, under a light that drifts slowly
// over the whole frame (up to 12 levels either way over 1,500 records), with
// an object crossing each event's region while the event lasts.
void FillSceneEvents(int frame, const ArchiveOptions &options, std::vector<Rgb> &image)
{
    const int width = options.width, height = options.height;
    // Frame 0's sensor noise stays in this base picture as a fixed pattern. The noise that differs
    // between frames is added in the last loop.
    FillScene(0, width, height, image); // frame 0's street; its two shapes are painted over below
    const auto at = [&](int x, int y) -> Rgb & { return image[static_cast<std::size_t>(y) * width + x]; };
    // Frame 0's two movers, painted over with the road and the wall behind them.
    const int horizon = height * 2 / 5, roadTop = height * 7 / 10;
    // In frame 0 the car stands at column 0, so clearing the first carW columns of its rows
    // removes it whole.
    const int carW = width / 6, carH = height / 10;
    for (int y = std::max(0, roadTop + height / 20); y < std::min(height, roadTop + height / 20 + carH); ++y)
        for (int x = 0; x < std::min(width, carW); ++x) {
            const std::uint32_t t = static_cast<std::uint32_t>((x / 3) * 73856093u ^ (y / 3) * 19349663u);
            const long grain = static_cast<long>((t >> 7) % 13) - 6;
            at(x, y) = {ClampByte(90 + grain), ClampByte(90 + grain), ClampByte(95 + grain)};
        }
    for (int y = std::max(0, horizon + height / 6); y < std::min(height, horizon + height / 6 + height / 6);
         ++y)
        for (int x = std::max(0, width - 1 - std::max(2, width / 40)); x < width; ++x) {
            const std::uint32_t t = static_cast<std::uint32_t>((x / 3) * 73856093u ^ (y / 3) * 19349663u);
            const long grain = static_cast<long>((t >> 7) % 13) - 6;
            at(x, y) = {ClampByte(170 + grain), ClampByte(140 + grain), ClampByte(110 + grain)};
        }
    // Records go round the inputs in turn and inputs count from 1, the same rule WriteArchive uses
    // to fill in inputNo. With two inputs, record 5 belongs to input 2.
    const int input = frame % std::max(1, options.inputs) + 1;
    for (const SceneEvent &e : options.events) {
        // The enter and leave fields are record numbers of the whole archive and both ends belong
        // to the event. Regions without area draw nothing.
        if (e.input != input || frame < e.enter || frame > e.leave || e.width <= 0 || e.height <= 0)
            continue;
        const int objW = std::max(4, e.width / 3), objH = std::max(4, e.height * 2 / 3);
        // Runs from 0 at the first record to 1 at the last. An event of a single record would
        // divide by zero, so its object stands in the middle.
        const double along = e.leave > e.enter ? double(frame - e.enter) / (e.leave - e.enter) : 0.5;
        // The object touches the left side of its region at the start and the right side at the
        // end. A region 480 wide holds an object of 160 that travels 320 pixels.
        const int x0 = e.x + static_cast<int>(along * std::max(0, e.width - objW));
        const int y0 = e.y + (e.height - objH) / 2;
        // A light car on the dark road, a dark figure before the light wall: clear in luminance.
        const Rgb colour = e.y >= height * 7 / 10 ? Rgb{225, 225, 215} : Rgb{40, 40, 60};
        for (int y = std::max(0, y0); y < std::min(height, y0 + objH); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x0 + objW); ++x)
                at(x, y) = colour;
    }
    // Record 375 is a quarter of the period, where the sine is 1 and the light adds its full 12
    // levels; record 1125 takes 12 away.
    const long light = std::lround(12.0 * std::sin(frame * 2 * 3.14159265358979 / 1500.0));
    Prng prng(MixSeed(frame, 0xE7E17u));
    for (Rgb &p : image) {
        const std::uint32_t n = prng.next();
        const auto noise = [n](int k) { return static_cast<long>((n >> (8 * k)) & 7u) - 3; };
        // Light and noise are summed before clamping, so a bright pixel is rounded off once and
        // not after each term.
        p = {ClampByte(p.r + light + noise(0)), ClampByte(p.g + light + noise(1)),
             ClampByte(p.b + light + noise(2))};
    }
}

// Inserts a copy of the frame header (SOF segment) before the end marker: the
// decoder meets it only after the last row, while finishing, and fails there.
void RepeatFrameHeaderAtEnd(std::vector<std::uint8_t> &jpeg)
{
    // Segment by segment from the start marker up to the scan.
    for (std::size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
        // The stored length counts its own two bytes but not the two marker bytes, hence the 2
        // added here. It is big-endian, as in all JPEG segments.
        const std::size_t length = 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
        if (i + length > jpeg.size())
            break;
        // These markers start baseline, extended and progressive frames, which covers both forms
        // EncodeJpeg writes.
        if (jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {
            // A separate copy is needed because inserting a vector's own range into itself is
            // undefined.
            const std::vector<std::uint8_t> header(jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                                                   jpeg.begin() + static_cast<std::ptrdiff_t>(i + length));
            // Relies on the data ending with the two-byte end marker, as libjpeg's finished output
            // does, so this must run on an uncut file.
            jpeg.insert(jpeg.end() - 2, header.begin(), header.end());
            return;
        }
        i += length;
    }
    throw std::runtime_error("no frame header to repeat");
}

// ---- libjpeg ----

struct JpegErrorManager {
    // Must stay the first member: libjpeg stores a pointer to it, and JpegErrorExit casts that
    // pointer back to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. It must not return to libjpeg,
// so it saves the text while the compressor still exists and jumps back into CompressWithLibjpeg.
void JpegErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Takes the place of the handler that prints libjpeg's messages to stderr.
void JpegSilence(j_common_ptr) {}

// Rows are tightly packed with interleaved components, and the pixels stay owned by the caller. A
// restart interval of 0 means no restart markers.
struct CompressRequest {
    const std::uint8_t *pixels;
    int width, height, components, quality;
    bool progressive;
    int restartInterval;
};

// Every libjpeg call of the encoder lives here. No local has a destructor, so the
// longjmp skips nothing. out/outSize start as the caller's buffer; if libjpeg had to
// grow it, they point at a malloc'ed one on return. Returns false with err.message set.
bool CompressWithLibjpeg(const CompressRequest &req, unsigned char *&out, unsigned long &outSize,
                         JpegErrorManager &err)
{
    jpeg_compress_struct cinfo;
    // If creating the compressor fails, the error path still destroys it. Zeroed memory makes that
    // harmless, because libjpeg skips the cleanup when no memory manager is set.
    std::memset(&cinfo, 0, sizeof cinfo);
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // failures through it. The two handlers are set afterwards because jpeg_std_error fills in all
    // of them.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.output_message = JpegSilence;
    err.message[0] = '\0';
    // The jump target must be armed before the first call that can fail. A nonzero result means
    // that JpegErrorExit jumped here.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // Hands libjpeg the caller's buffer and its capacity. On finishing, libjpeg stores the final
    // address and byte count through the same two pointers.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(req.width);
    cinfo.image_height = static_cast<JDIMENSION>(req.height);
    cinfo.input_components = req.components;
    cinfo.in_color_space = req.components == 1 ? JCS_GRAYSCALE : req.components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives tables and sampling from the input colour space, so it comes after the fields above
    // and before the settings below, which it would otherwise overwrite.
    jpeg_set_defaults(&cinfo);
    if (req.components == 4)
        jpeg_set_colorspace(&cinfo, JCS_CMYK); // also turns on the Adobe marker
    jpeg_set_quality(&cinfo, req.quality, TRUE);
    // Builds the scan script from the component count and colour space, which must therefore be
    // settled by now.
    if (req.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_interval = static_cast<unsigned int>(req.restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(req.width) * static_cast<std::size_t>(req.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The libjpeg row type is not const, though the compressor just reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(req.pixels + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Flushes the last data and writes the end marker. The output size is not valid before this
    // call.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// ---- damage helpers ----

// [begin, end) of each scan's entropy-coded bytes.
std::vector<std::pair<std::size_t, std::size_t>> EntropyRanges(const std::vector<std::uint8_t> &jpeg)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t pos = 2; // after SOI
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const std::uint8_t marker = jpeg[pos + 1];
        if (marker == 0xD9)
            break;
        // The length includes its own two bytes, so the step below adds 2 for the marker alone.
        // For a scan header this lands on the first coded byte.
        const std::size_t length = static_cast<std::size_t>(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
        pos += 2 + length;
        if (marker != 0xDA)
            continue;
        const std::size_t begin = pos;
        while (pos + 1 < jpeg.size()) {
            const std::uint8_t next = jpeg[pos + 1];
            // Inside coded data FF 00 stands for a data byte FF, and FF D0 to FF D7 are restart
            // markers. Another byte after FF begins the next segment and ends the range, and the
            // outer loop goes on from there.
            if (jpeg[pos] == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            ++pos;
        }
        ranges.emplace_back(begin, pos);
    }
    return ranges;
}

// A cut at 60% of the bytes, moved into entropy-coded data if it fell on a header
// between scans (progressive files), so the decoder always runs out mid-scan.
std::size_t TruncationPoint(const std::vector<std::uint8_t> &jpeg)
{
    // In a file of 1,000 bytes the target is 600. If one scan covers bytes 200 to 589 and the next
    // starts at 610, the target hits a header and the cut falls back to 200 + 390 / 2 = 395.
    const std::size_t target = jpeg.size() * 6 / 10;
    std::size_t fallback = 0;
    for (const auto &[begin, end] : EntropyRanges(jpeg)) {
        if (end <= begin)
            continue;
        if (target >= begin && target < end)
            return jpeg[target - 1] == 0xFF ? target - 1 : target; // keep stuffed FF 00 pairs whole
        // Remembers the middle of the last scan that starts at or before the target, or of the
        // first scan if none does. Zero can mark an unset value because no scan begins before byte
        // 2.
        if (begin <= target || fallback == 0)
            fallback = begin + (end - begin) / 2;
    }
    // Without any coded data the plain target is used, but at least one byte is kept, so that the
    // record does not become an empty one.
    return fallback != 0 ? fallback : std::max<std::size_t>(1, target);
}

std::vector<std::uint8_t> RandomBytes(int frame)
{
    Prng prng(MixSeed(frame, 0xBADF00Du));
    // Between 1,024 and 2,047 bytes, the length itself coming from the seeded generator, so a
    // given record gets the same bytes on each run.
    std::vector<std::uint8_t> bytes(1024 + prng.next() % 1024);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(prng.next() >> 24);
    if (bytes[0] == 0xFF) // never look like a start-of-image marker
        bytes[0] = 0x00;
    return bytes;
}

// Writes the lowest byte first whatever the host's byte order: 0x0102 in two bytes becomes 02 01.
// The range from at to at + bytes must fit in the record.
void PutLE(std::array<std::uint8_t, 51> &out, std::size_t at, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k)
        out[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

void ValidateOptions(const ArchiveOptions &options)
{
    ValidateSize(options.width, options.height);
    if (options.frames < 0)
        throw std::invalid_argument("frame count must not be negative");
    if (options.quality < 1 || options.quality > 100)
        throw std::invalid_argument("quality must be 1..100");
    // WriteArchive takes the remainder by this count without a guard of its own.
    if (options.inputs < 1)
        throw std::invalid_argument("input count must be at least 1");
    if (!std::isfinite(options.startTime) || !std::isfinite(options.timeStep))
        throw std::invalid_argument("times must be finite");
    // Damage aimed at a record that does not exist is rejected, since it would otherwise be
    // ignored silently.
    for (const auto &[index, kind] : options.damage) {
        (void)kind;
        if (index < 0 || index >= options.frames)
            throw std::invalid_argument("damaged record " + std::to_string(index) + " is not in the archive");
    }
}

void WriteFile(const std::string &path, const std::uint8_t *data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot create " + path);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    // Closing before the check makes a failed flush of buffered data count as a write error too.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

// The result repeats every 48 frames, the least common multiple of 3 levels and 16 directions.
// Frame 1 takes level 128 and direction 7, that is cb -33 and cr 14, which gives red 148, green
// 129 and blue 70.
Rgb FrameColour(int frame)
{
    // Luma steps through three levels and the chroma direction turns by 7/16 of a
    // circle per frame, so neighbours differ in both brightness and hue.
    static constexpr int kChroma[16][2] = {
        {36, 0},  {33, 14},   {25, 25},   {14, 33},   {0, 36},  {-14, 33}, {-25, 25}, {-33, 14},
        {-36, 0}, {-33, -14}, {-25, -25}, {-14, -33}, {0, -36}, {14, -33}, {25, -25}, {33, -14},
    };
    static constexpr int kLuma[3] = {84, 128, 172};
    // The unsigned conversion keeps the table indices in range even for a negative frame.
    const unsigned n = static_cast<unsigned>(frame) % 48u;
    const double y = kLuma[n % 3];
    const double cb = kChroma[(n * 7) % 16][0];
    const double cr = kChroma[(n * 7) % 16][1];
    return {ClampByte(std::lround(y + 1.402 * cr), 16, 239),
            ClampByte(std::lround(y - 0.344136 * cb - 0.714136 * cr), 16, 239),
            ClampByte(std::lround(y + 1.772 * cb), 16, 239)};
}

Rgb DigitColour(int frame)
{
    // Picks the ink on the far side of mid grey. Frame 1 has a luma of exactly 128 and therefore
    // gets dark digits.
    return Luma(FrameColour(frame)) >= 128 ? Rgb{24, 24, 24} : Rgb{232, 232, 232};
}

std::uint8_t Luma(Rgb c)
{
    // The weights add up to 256, so white stays 255 after the shift. The 128 rounds to nearest
    // instead of down.
    return static_cast<std::uint8_t>((77u * c.r + 150u * c.g + 29u * c.b + 128u) >> 8);
}

// True for pixels above the digit band, where FillBlocks leaves the plain FrameColour. It says
// nothing about the other kinds of content.
bool InBackgroundArea(int x, int y, int width, int height)
{
    return x >= 0 && x < width && y >= 0 && y < BandFor(width, height).top;
}

// Returns rows from top to bottom with 1 byte per pixel for grey and 3 otherwise. WriteArchive
// derives the component count for EncodeJpeg from the same flag, and the two must agree.
std::vector<std::uint8_t> FramePixels(int frame, const ArchiveOptions &options)
{
    ValidateSize(options.width, options.height);
    const int w = options.width, h = options.height;
    std::vector<Rgb> image(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    if (options.content == Content::Blocks)
        FillBlocks(frame, w, h, image);
    else if (options.content == Content::Scene)
        FillScene(frame, w, h, image);
    else if (options.content == Content::SceneEvents)
        FillSceneEvents(frame, options, image);
    else
        FillGradientNoise(frame, w, h, image);

    std::vector<std::uint8_t> pixels;
    pixels.reserve(image.size() * (options.grey ? 1 : 3));
    for (const Rgb &p : image) {
        if (options.grey) {
            pixels.push_back(Luma(p));
        } else {
            pixels.push_back(p.r);
            pixels.push_back(p.g);
            pixels.push_back(p.b);
        }
    }
    return pixels;
}

std::vector<SceneEvent> SpreadSceneEvents(const ArchiveOptions &options, int perInput, int length)
{
    std::vector<SceneEvent> events;
    const int inputs = std::max(1, options.inputs);
    const int framesPerInput = options.frames / inputs;
    // With no events wanted, or fewer records than inputs, the list is empty and the division
    // below is not reached.
    if (perInput <= 0 || framesPerInput <= 0)
        return events;
    const int w = options.width, h = options.height;
    // With 600 frames, 2 inputs and 3 events each, an input has 300 frames and a slot is 100. For
    // a length of 30, the second event covers the input's own frames 133 to 162.
    const int slot = framesPerInput / perInput;
    for (int input = 1; input <= inputs; ++input)
        for (int k = 0; k < perInput; ++k) {
            // In the input's own frames: starts a third into its slot.
            const int first = k * slot + slot / 3, last = std::min(first + length - 1, (k + 1) * slot - 1);
            SceneEvent e;
            e.input = input;
            // Converts an input's own frame count to archive records. Frames 133 to 162 of input 2
            // become records 267 to 325, with the other input's records in between.
            e.enter = first * inputs + (input - 1);
            e.leave = last * inputs + (input - 1);
            // Alternates from slot to slot, and between neighbouring inputs in the same slot.
            // FillSceneEvents chooses a light or dark object by whether the region's top lies on
            // the road, so these positions decide the colour.
            if ((k + input) % 2 == 0) { // a car on the road
                e.x = w / 8, e.y = h * 7 / 10 + h / 40, e.width = w * 3 / 4, e.height = h / 6;
            } else { // a person on the pavement
                e.x = w / 3, e.y = h * 2 / 5 + h / 8, e.width = w / 3, e.height = h / 5;
            }
            events.push_back(e);
        }
    return events;
}

// Writes the expected events as tab-separated text. Record numbers count from 0, and both enter
// and leave are part of the event.
void WriteSceneTruth(const std::string &path, const std::vector<SceneEvent> &events)
{
    std::string text =
        "# input\tenter\tleave\tx\ty\twidth\theight (records of the archive; pixels of the frame)\n";
    for (const SceneEvent &e : events)
        text += std::to_string(e.input) + '\t' + std::to_string(e.enter) + '\t' + std::to_string(e.leave) +
                '\t' + std::to_string(e.x) + '\t' + std::to_string(e.y) + '\t' + std::to_string(e.width) +
                '\t' + std::to_string(e.height) + '\n';
    WriteFile(path, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// Uses the same input rule and inclusive limits as FillSceneEvents, but looks at the time and
// input alone, not at the region or the content kind.
bool InSceneEvent(int record, const ArchiveOptions &options)
{
    const int input = record % std::max(1, options.inputs) + 1;
    for (const SceneEvent &e : options.events)
        if (e.input == input && record >= e.enter && record <= e.leave)
            return true;
    return false;
}

std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t *pixels, int width, int height, int components,
                                     int quality, bool progressive, int restartInterval)
{
    if (pixels == nullptr)
        throw std::invalid_argument("no pixels to encode");
    ValidateSize(width, height);
    if (components != 1 && components != 3 && components != 4)
        throw std::invalid_argument("components must be 1, 3 or 4");
    if (quality < 1 || quality > 100)
        throw std::invalid_argument("quality must be 1..100");
    // The interval is stored in a 16-bit field of the file.
    if (restartInterval < 0 || restartInterval > 65535)
        throw std::invalid_argument("restart interval must be 0..65535");

    // Start libjpeg in a buffer of our own, big enough that it rarely has to grow.
    std::vector<std::uint8_t> initial(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                          static_cast<std::size_t>(components) +
                                      65536);
    // libjpeg may replace this pointer, so from here on the vector's address and the output's
    // address can differ.
    unsigned char *out = initial.data();
    unsigned long outSize = static_cast<unsigned long>(initial.size());
    JpegErrorManager err;
    const CompressRequest req{pixels, width, height, components, quality, progressive, restartInterval};
    const bool ok = CompressWithLibjpeg(req, out, outSize, err);
    if (!ok) {
        // A buffer libjpeg grew into is out of our reach here; errors only come from
        // memory exhaustion once the arguments are checked, so that is acceptable.
        throw std::runtime_error(std::string("JPEG encoding failed: ") + err.message);
    }
    // Copies just the bytes written, and does so before a grown buffer is released. If this
    // allocation were moved after the free, it would read released memory.
    std::vector<std::uint8_t> jpeg(out, out + outSize);
    // A changed address means a buffer that libjpeg allocated with malloc and left to the caller;
    // the vector frees its own memory.
    if (out != initial.data())
        std::free(out);
    return jpeg;
}

// The fields sit at fixed offsets: data offset at 0, size at 8, time at 21, input at 29 and system
// at 33. Bytes 12 to 20 and 37 to 50 hold the filler.
std::array<std::uint8_t, 51> EncodeIndexRecord(const ArchiveRecord &record, std::uint8_t filler)
{
    std::array<std::uint8_t, 51> out{};
    out.fill(filler);
    std::uint64_t timeBits = 0;
    static_assert(sizeof timeBits == sizeof record.frameTime);
    // Copies the bit pattern of the double, so the stored time is exact and not converted to an
    // integer.
    std::memcpy(&timeBits, &record.frameTime, sizeof timeBits);
    PutLE(out, 0, static_cast<std::uint64_t>(record.datOffset), 8);
    // A size of -1 is written as four FF bytes, which is how a NegativeSize record reaches the
    // file.
    PutLE(out, 8, static_cast<std::uint32_t>(record.frameSize), 4);
    PutLE(out, 21, timeBits, 8);
    PutLE(out, 29, static_cast<std::uint32_t>(record.inputNo), 4);
    PutLE(out, 33, static_cast<std::uint32_t>(record.systemNo), 4);
    return out;
}

std::vector<ArchiveRecord> WriteArchive(const std::string &datPath, const std::string &indPath,
                                        const ArchiveOptions &options)
{
    ValidateOptions(options);
    // Compares real locations, so that a second spelling of a path, or a link to it, is noticed.
    // The weak form also accepts files that do not exist yet. Writing both outputs to one file
    // would destroy the first.
    const auto resolved = [](const std::string &path) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path));
    };
    if (datPath == indPath || resolved(datPath) == resolved(indPath))
        throw std::invalid_argument("data and index file must differ");

    std::vector<std::uint8_t> dat;
    std::vector<ArchiveRecord> records;
    std::vector<int> pastEnd;
    records.reserve(static_cast<std::size_t>(options.frames));
    const int components = options.grey ? 1 : 3;
    for (int i = 0; i < options.frames; ++i) {
        const auto found = options.damage.find(i);
        const FrameDamage damage = found == options.damage.end() ? FrameDamage::None : found->second;

        std::vector<std::uint8_t> bytes;
        // ZeroSize and NegativeSize match neither branch and add no bytes, so the following record
        // gets the same data offset.
        if (damage == FrameDamage::NotJpeg) {
            bytes = RandomBytes(i);
        } else if (damage != FrameDamage::ZeroSize && damage != FrameDamage::NegativeSize) {
            const auto pixels = FramePixels(i, options);
            bytes = EncodeJpeg(pixels.data(), options.width, options.height, components, options.quality,
                               options.progressive);
            // Damage is applied to the finished JPEG, and the size is recorded afterwards, so the
            // index describes the bytes as stored.
            if (damage == FrameDamage::Truncated)
                bytes.resize(TruncationPoint(bytes));
            else if (damage == FrameDamage::FailsAtEnd)
                RepeatFrameHeaderAtEnd(bytes);
        }
        if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::invalid_argument("frame too large");

        ArchiveRecord record;
        record.datOffset = static_cast<std::int64_t>(dat.size());
        record.frameSize = damage == FrameDamage::NegativeSize ? -1 : static_cast<std::int32_t>(bytes.size());
        // Times are in days. Multiplying from the start, rather than adding the step each time,
        // keeps rounding errors from piling up.
        record.frameTime = options.startTime + i * options.timeStep;
        record.inputNo = i % options.inputs + 1;
        record.systemNo = options.systemNo;
        if (damage == FrameDamage::PastEnd)
            pastEnd.push_back(i);
        dat.insert(dat.end(), bytes.begin(), bytes.end());
        records.push_back(record);
    }
    // Only now is the data file's size known: stretch those ranges past it.
    for (int i : pastEnd) {
        ArchiveRecord &record = records[static_cast<std::size_t>(i)];
        // Ends 16 bytes after the data file does: with 10,000 bytes of data and an offset of
        // 4,000, the size becomes 6,016. The offset itself stays valid.
        const std::int64_t size = static_cast<std::int64_t>(dat.size()) - record.datOffset + 16;
        if (size > std::numeric_limits<std::int32_t>::max())
            throw std::invalid_argument("archive too large for a past-end record");
        record.frameSize = static_cast<std::int32_t>(size);
    }

    std::vector<std::uint8_t> ind;
    ind.reserve(records.size() * 51);
    for (const ArchiveRecord &record : records) {
        const auto image = EncodeIndexRecord(record, options.filler);
        ind.insert(ind.end(), image.begin(), image.end());
    }
    // Nothing is written until all frames and records are built, so a failure while encoding
    // leaves existing files untouched.
    WriteFile(datPath, dat.data(), dat.size());
    WriteFile(indPath, ind.data(), ind.size());
    return records;
}

// Applies gaps first, then fixed stamps, then drops. Both gaps and stamps use the original
// positions, which is why removal has to come last. Data offsets stay as they are, so dropped
// frames remain in the data file.
std::vector<ArchiveRecord> EditedRecords(std::vector<ArchiveRecord> records, const IndexEdits &edits)
{
    // Gaps add up: with one from record 10 and another from record 20, record 25 is shifted by
    // both. Seconds are divided by 86,400 because times are in days.
    for (const auto &[from, seconds] : edits.gaps) {
        for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < records.size(); ++i)
            records[i].frameTime += seconds / 86400.0;
    }
    for (const auto &[index, stamp] : edits.stamps) {
        // A stamp replaces the time, including shifts from gaps. Positions outside the list are
        // ignored.
        if (index >= 0 && static_cast<std::size_t>(index) < records.size())
            records[static_cast<std::size_t>(index)].frameTime = stamp;
    }
    std::vector<ArchiveRecord> kept;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto dropped = [&](const IndexEdits::Drop &drop) {
            const auto number = static_cast<long long>(i);
            // The range includes both ends and removes records of just the named input, leaving
            // those of other inputs between them.
            return number >= drop.first && number <= drop.last && records[i].inputNo == drop.input;
        };
        if (std::none_of(edits.drops.begin(), edits.drops.end(), dropped))
            kept.push_back(records[i]);
    }
    return kept;
}

// Writes the records exactly as given, in their order and without checking them. An empty list
// produces an empty file.
void WriteIndexFile(const std::string &path, const std::vector<ArchiveRecord> &records, std::uint8_t filler)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const ArchiveRecord &record : records) {
        const auto bytes = EncodeIndexRecord(record, filler);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    out.close();
    // This one check also covers a file that could not be opened, because the stream stays in its
    // failed state.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::vector<ArchiveRecord>> WritePairs(const std::string &folder, const std::string &base,
                                                   const ArchiveOptions &options, int pairs,
                                                   double overlapSeconds, int secondSystem,
                                                   std::vector<PairFileNames> *names)
{
    if (pairs < 1 || pairs > 100000)
        throw std::invalid_argument("pairs must be 1 to 100000");
    const std::filesystem::path dir(folder);
    const std::string wholeDat = (dir / (base + ".whole.tmp")).string();
    const std::string wholeInd = (dir / (base + ".whole-index.tmp")).string();
    // The archive is built as a whole first, so frame numbers, damage and inputs run on across the
    // pairs. WriteArchive returns just the records, so the data is read back from the temporary
    // file.
    const std::vector<ArchiveRecord> records = WriteArchive(wholeDat, wholeInd, options);
    std::vector<std::uint8_t> bytes;
    {
        // The enclosing block closes the stream before the file is removed, which Windows
        // requires.
        std::ifstream in(wholeDat, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            throw std::runtime_error("cannot read " + wholeDat);
    }
    std::filesystem::remove(wholeDat);
    std::filesystem::remove(wholeInd);

    std::vector<std::vector<ArchiveRecord>> written;
    const std::size_t total = records.size();
    for (int k = 0; k < pairs; ++k) {
        // Multiplying before dividing gives each record to exactly one pair, with counts that
        // differ by at most one. Ten records in three pairs become 0 to 2, 3 to 5 and 6 to 9. With
        // more pairs than records, some pairs are empty.
        const std::size_t first = total * static_cast<std::size_t>(k) / static_cast<std::size_t>(pairs);
        const std::size_t end = total * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(pairs);
        char number[16];
        std::snprintf(number, sizeof number, "_%02d", k + 1);
        const std::string dat = (dir / (base + number + ".dat")).string();
        const std::string ind = (dir / (base + number + ".IND")).string();
        // The pair's data file: the bytes its records name, from the first frame's start on.
        const auto size = static_cast<std::int64_t>(bytes.size());
        // Starts with the limits reversed, so that the first record sets both.
        std::int64_t from = size;
        std::int64_t to = 0;
        for (std::size_t i = first; i < end; ++i) {
            // Clamping cuts a past-end range at the last real byte. Such a record makes its pair's
            // data run to the end of the whole archive, and still reaches 16 bytes past the end of
            // the new file.
            from = std::min(from, std::clamp<std::int64_t>(records[i].datOffset, 0, size));
            to = std::max(to, std::clamp<std::int64_t>(records[i].datOffset +
                                                           std::max<std::int64_t>(records[i].frameSize, 0),
                                                       0, size));
        }
        if (first == end)
            from = to = 0;
        to = std::max(to, from);
        std::vector<ArchiveRecord> pair(records.begin() + static_cast<std::ptrdiff_t>(first),
                                        records.begin() + static_cast<std::ptrdiff_t>(end));
        for (ArchiveRecord &record : pair) {
            // Offsets become relative to the pair's own data file, which starts at byte from of
            // the whole.
            record.datOffset -= from;
            // Each pair is moved back by one more overlap than the pair before it. With an overlap
            // of 10 seconds, the third pair starts 20 seconds earlier than it would in the whole
            // archive.
            record.frameTime -= k * overlapSeconds / 86400.0;
            // Zero leaves the system number alone; otherwise the second, fourth and further
            // even-numbered pairs get the other one.
            if (secondSystem != 0 && k % 2 == 1)
                record.systemNo = secondSystem;
        }
        {
            std::ofstream out(dat, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(bytes.data() + from),
                      static_cast<std::streamsize>(to - from));
            if (!out)
                throw std::runtime_error("cannot write " + dat);
        }
        WriteIndexFile(ind, pair, options.filler);
        // The names are optional and are appended, so entries already in the caller's list stay in
        // front.
        if (names != nullptr)
            names->push_back({dat, ind});
        written.push_back(std::move(pair));
    }
    return written;
}

} // namespace samplegen
