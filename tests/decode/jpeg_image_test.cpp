// JpegImage: decoding frames into pictures, and the errors a bad frame gives.
#include "archive/FrameBuffer.h"
#include "decode/JpegImage.h"
#include "tools/SampleArchive.h"

#include <QSet>
#include <QtTest>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes the image holds, as a vector to compare.
Bytes Held(const JpegImage &image)
{
    // Copied into an owned vector, so the bytes can be compared by value with the ones that were
    // passed to Load.
    return Bytes(image.Bytes().begin(), image.Bytes().end());
}

// Fixture pictures are 64 pixels wide: two rows of four 16 x 16 solid blocks
// (whole colour MCUs, so the block centres decode cleanly), optionally followed
// by rows of noise that give the entropy coder something to chew on.
constexpr int kWidth = 64;
// Two rows of blocks, 2 x 16. Noise rows come below these, so the blocks lie at the same
// coordinates in every fixture, whatever its height.
constexpr int kBlockRows = 32;
constexpr int kBlock = 16;
// Four blocks across times two down. Block i is in column i % 4 and row i / 4, a numbering that
// Pixels and BlockColour must share.
constexpr int kBlocks = 8;

// One cell value per component (1 grey, 3 RGB, 4 CMYK as stored).
using Cell = std::array<std::uint8_t, 4>;

// The fourth value is padding: Pixels reads only the first three when components is 3. Order
// matters, as the index in this array is the block number in the picture.
const std::array<Cell, kBlocks> kRgbCells = {{{220, 30, 30, 0},
                                              {30, 200, 60, 0},
                                              {40, 50, 210, 0},
                                              {230, 220, 40, 0},
                                              {250, 250, 250, 0},
                                              {10, 10, 10, 0},
                                              {128, 128, 128, 0},
                                              {240, 130, 20, 0}}};

// Inks (C, M, Y, K; 255 = full ink) with the colour each must show as.
struct InkCell {
    Cell inks;
    QRgb shows;
};
// Each colour is what the inks leave of white. Full cyan takes away all red, giving (0, 255, 255);
// black ink of 128 leaves 255 - 128 = 127 in each channel.
const std::array<InkCell, kBlocks> kInkCells = {{{{255, 0, 0, 0}, qRgb(0, 255, 255)},
                                                 {{0, 255, 0, 0}, qRgb(255, 0, 255)},
                                                 {{0, 0, 255, 0}, qRgb(255, 255, 0)},
                                                 {{0, 0, 0, 0}, qRgb(255, 255, 255)},
                                                 {{0, 0, 0, 255}, qRgb(0, 0, 0)},
                                                 {{0, 255, 255, 0}, qRgb(255, 0, 0)},
                                                 {{255, 255, 0, 0}, qRgb(0, 0, 255)},
                                                 {{0, 0, 0, 128}, qRgb(127, 127, 127)}}};

// Meant for grey and RGB cells. Four-component cells hold inks, which cannot be read off as red,
// green and blue; their expected colours come from InkColours instead.
QRgb CellColour(const Cell &cell, int components)
{
    return components == 1 ? qRgb(cell[0], cell[0], cell[0]) : qRgb(cell[0], cell[1], cell[2]);
}

// Builds interleaved rows without padding, top row first, as the encoders here expect. Pixel (20,
// 17) is in block column 20 / 16 = 1 and block row 17 / 16 = 1, so it takes cell 1 * 4 + 1 = 5.
// Rows from kBlockRows down are noise.
Bytes Pixels(const std::array<Cell, kBlocks> &cells, int components, int noiseRows = 0)
{
    const int height = kBlockRows + noiseRows;
    Bytes pixels(static_cast<std::size_t>(kWidth * height * components));
    // A fixed seed gives the same noise on every call, so fixtures are repeatable and a failure
    // can be reproduced.
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t *p = &pixels[static_cast<std::size_t>((y * kWidth + x) * components)];
            for (int c = 0; c < components; ++c) {
                if (y < kBlockRows) {
                    p[c] = cells[static_cast<std::size_t>(y / kBlock * 4 + x / kBlock)]
                                [static_cast<std::size_t>(c)];
                } else {
                    // A linear congruential step; unsigned arithmetic wraps at 32 bits by
                    // definition. The sample is taken from bit 16 upwards because the low bits of
                    // such a generator repeat after very few steps.
                    seed = seed * 1103515245u + 12345u;
                    p[c] = static_cast<std::uint8_t>(seed >> 16);
                }
            }
        }
    }
    return pixels;
}

// The ink cells in the form they are stored in a file. With adobeInverted each value is turned
// round, so full ink (255) is stored as 0 and no ink as 255; both forms must decode to the same
// InkColours.
std::array<Cell, kBlocks> Inks(bool adobeInverted)
{
    std::array<Cell, kBlocks> cells{};
    for (int i = 0; i < kBlocks; ++i)
        for (int c = 0; c < 4; ++c) {
            const std::uint8_t ink = kInkCells[static_cast<std::size_t>(i)].inks[static_cast<std::size_t>(c)];
            cells[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
                adobeInverted ? static_cast<std::uint8_t>(255 - ink) : ink;
        }
    return cells;
}

// Copies the bytes, so the result does not depend on the vector staying alive. Test data columns
// are QByteArray, while the image is loaded from plain bytes, hence this function and its inverse
// below.
QByteArray ToQt(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes FromQt(const QByteArray &bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// The common fixture: cells painted by Pixels, then coded by the sample generator. The picture is
// kBlockRows + noiseRows high, so a test that asks for noise must expect the greater height.
QByteArray Encode(const std::array<Cell, kBlocks> &cells, int components, bool progressive = false,
                  int restartInterval = 0, int noiseRows = 0, int quality = 90)
{
    const Bytes pixels = Pixels(cells, components, noiseRows);
    return ToQt(samplegen::EncodeJpeg(pixels.data(), kWidth, kBlockRows + noiseRows, components, quality,
                                      progressive, restartInterval));
}

// The sample generator codes 3 components as YCbCr and 4 as Adobe CMYK; the
// other colour codings come from this small encoder.
struct EncoderError {
    // Must stay the first member: libjpeg hands back a pointer to this part, and the error
    // handlers cast it to the whole EncoderError to reach the jump buffer.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Codes the block picture in a chosen colour space, with or without the Adobe marker. Returns an
// empty array if libjpeg reports an error, which the caller has to check, as the decoder would
// otherwise be tested on an empty frame.
QByteArray EncodeCoded(const std::array<Cell, kBlocks> &cells, J_COLOR_SPACE input, J_COLOR_SPACE coded,
                       bool adobeMarker)
{
    const int components = input == JCS_CMYK ? 4 : 3;
    const Bytes pixels = Pixels(cells, components);
    jpeg_compress_struct cinfo{};
    EncoderError err;
    // Starting from null makes jpeg_mem_dest allocate the output itself with malloc. The buffer
    // then belongs to this function and is released with std::free, not by jpeg_destroy_compress.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) {
        // An error_exit handler must not return, and libjpeg's own one ends the process. Jumping
        // back to the setjmp below turns an error into a return value.
        std::longjmp(reinterpret_cast<EncoderError *>(c->err)->jump, 1);
    };
    // Keeps libjpeg's messages out of the test log.
    err.pub.output_message = [](j_common_ptr) {};
    // Zero on the direct call, so encoding goes on below; 1 when the error handler jumps back
    // here. It has to come before the first libjpeg call that can fail.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kBlockRows;
    cinfo.input_components = components;
    cinfo.in_color_space = input;
    // Picks its defaults from in_color_space, so that field is set first and all the overrides
    // come afterwards.
    jpeg_set_defaults(&cinfo);
    // The defaults would code RGB input as YCbCr. This call replaces that choice, and it also sets
    // the Adobe marker flag to suit the colour space, so the flag can only be overridden after it.
    jpeg_set_colorspace(&cinfo, coded);
    cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const although the encoder only reads the row. Rows are
        // packed, so row n starts at n * kWidth * components.
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[cinfo.next_scanline * kWidth * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // A deep copy, which has to be made before the encoder's buffer is freed.
    QByteArray result(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
    std::free(out);
    return result;
}

// The frame decoded by libjpeg's own one-pass quantizer: 236 grey levels,
// Floyd-Steinberg dithered, indices turned into pixels through its colormap.
// The reference the viewer's greyscale pictures must match pixel for pixel.
QImage LibjpegDitheredGrey(const QByteArray &jpeg)
{
    // Zeroed, then given its error manager before jpeg_create_decompress, because creating the
    // decompressor can already report an error.
    jpeg_decompress_struct cinfo{};
    EncoderError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<EncoderError *>(c->err)->jump, 1);
    };
    err.pub.output_message = [](j_common_ptr) {};
    QImage *picture = new QImage; // nothing with a destructor across the setjmp
    // An error while decoding lands here and gives a null picture, which the calling test checks
    // for. The picture pointer is not reassigned after this line, so it still holds its value
    // after the jump.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        delete picture;
        return {};
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    // Fills in the default decoding parameters, so the settings below must follow it, and they
    // must precede jpeg_start_decompress, which acts on them.
    jpeg_read_header(&cinfo, TRUE);
    // The transform, upsampling and smoothing all affect the samples before dithering. They are
    // set explicitly because the comparison is exact: a difference of one in a sample would spread
    // through the dithering to its neighbours.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    // Selects the one-pass quantizer with its evenly spaced levels. The two-pass one would choose
    // a palette from the picture's contents.
    cinfo.two_pass_quantize = FALSE;
    cinfo.desired_number_of_colors = 236;
    cinfo.dither_mode = JDITHER_FS;
    jpeg_start_decompress(&cinfo);
    *picture = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                      QImage::Format_RGB32);
    // One row of palette indices from libjpeg's image pool; it is released together with the
    // decompressor and needs no free of its own.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Read before jpeg_read_scanlines, which advances output_scanline; afterwards it would
        // name the next row.
        const int y = static_cast<int>(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, row, 1);
        auto *out = reinterpret_cast<QRgb *>(picture->scanLine(y));
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
            // The sample is an index, not a brightness. Greyscale output has one component, so
            // only colormap[0] exists.
            const int level = cinfo.colormap[0][row[0][x]];
            out[x] = qRgb(level, level, level);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Shares the pixels with the heap object by reference count, so deleting that object leaves
    // the result intact.
    const QImage result = *picture;
    delete picture;
    return result;
}

// Gradient and noise, as recorded frames look, coded as greyscale.
QByteArray GreyNoiseFrame(int width, int height, bool progressive)
{
    // The same options describe the pixels and, through width and height, the encoding. One
    // component is coded, so the pixels have to be generated as grey.
    samplegen::ArchiveOptions options;
    options.width = width;
    options.height = height;
    options.grey = true;
    options.content = samplegen::Content::GradientNoise;
    const Bytes pixels = samplegen::FramePixels(3, options);
    return ToQt(samplegen::EncodeJpeg(pixels.data(), width, height, 1, 80, progressive));
}

// Offset of the first marker segment of the given kind (the 0xFF byte), or -1.
qsizetype FindSegment(const QByteArray &jpeg, const std::initializer_list<int> &markers)
{
    // Skips the two-byte start-of-image marker, which has no length field. From there the function
    // steps from segment to segment instead of searching for byte values, so a match inside a
    // table or comment cannot be mistaken for a marker.
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<quint8>(jpeg[pos]) == 0xFF) {
        const int marker = static_cast<quint8>(jpeg[pos + 1]);
        if (std::find(markers.begin(), markers.end(), marker) != markers.end())
            return pos;
        // Tested after the match above, so the start of scan can itself be looked for.
        if (marker == 0xDA)
            return -1; // entropy-coded data follows; the headers are over
        // The big-endian length counts its own two bytes but not the marker's. A length of 00 11
        // is 17, so the next segment begins 2 + 17 = 19 bytes on.
        pos += 2 + (static_cast<quint8>(jpeg[pos + 2]) << 8 | static_cast<quint8>(jpeg[pos + 3]));
    }
    return -1;
}

// The frame header's precision and dimensions, overwritten.
QByteArray PatchFrameHeader(QByteArray jpeg, int precision, int width, int height)
{
    // Baseline, extended and progressive frame headers share one layout: two marker bytes, two
    // length bytes, precision at offset 4, height at 5 and 6, width at 7 and 8.
    const qsizetype sof = FindSegment(jpeg, {0xC0, 0xC1, 0xC2});
    Q_ASSERT(sof >= 0);
    // Zero leaves the precision as it is; in the same way a zero width leaves both dimensions
    // alone.
    if (precision > 0)
        jpeg[sof + 4] = static_cast<char>(precision);
    if (width > 0) {
        // Height precedes width in the file, high byte first. 65500 is 0xFFDC and is written as FF
        // DC. The coded data is not touched, so the header can promise far more pixels than the
        // frame holds.
        jpeg[sof + 5] = static_cast<char>(height >> 8);
        jpeg[sof + 6] = static_cast<char>(height & 0xFF);
        jpeg[sof + 7] = static_cast<char>(width >> 8);
        jpeg[sof + 8] = static_cast<char>(width & 0xFF);
    }
    return jpeg;
}

// Cut halfway through the entropy-coded data of the last scan.
QByteArray CutInLastScan(const QByteArray &jpeg)
{
    // Every start of scan moves begin forward, and every later marker moves end. When the loop is
    // done, begin is the data of the last scan and end the marker that closes the image, for
    // progressive frames with several scans too.
    qsizetype begin = -1;
    qsizetype end = -1;
    for (qsizetype i = 0; i + 1 < jpeg.size(); ++i) {
        if (static_cast<quint8>(jpeg[i]) != 0xFF)
            continue;
        const int next = static_cast<quint8>(jpeg[i + 1]);
        if (next == 0xDA) {
            // Steps over the scan header by its length to the first entropy-coded byte. The index
            // is set one short because the loop increments it.
            begin = i + 2 + (static_cast<quint8>(jpeg[i + 2]) << 8 | static_cast<quint8>(jpeg[i + 3]));
            i = begin - 1;
        } else if (begin >= 0 && next != 0x00 && (next < 0xD0 || next > 0xD7)) {
            end = i;
        }
    }
    // Both positions must have been found, with enough data between them for half to be a real
    // cut.
    Q_ASSERT(begin > 0 && end > begin + 16);
    // With data from 600 to 1000 the first 800 bytes are kept: all headers, any earlier scans, and
    // half of the last one. No end-of-image marker is left.
    return jpeg.left(begin + (end - begin) / 2);
}

// Counts FF D0 to FF D7. In coded data a plain FF byte is followed by 00, so such a pair there is
// a real restart marker.
int CountRestartMarkers(const QByteArray &jpeg)
{
    int count = 0;
    for (qsizetype i = 0; i + 1 < jpeg.size(); ++i)
        if (static_cast<quint8>(jpeg[i]) == 0xFF && static_cast<quint8>(jpeg[i + 1]) >= 0xD0 &&
            static_cast<quint8>(jpeg[i + 1]) <= 0xD7)
            ++count;
    return count;
}

// Builds the expected text from the codes in jerror.h, so the tests name errors by symbol and do
// not depend on their numbering.
QString LibraryError(int code)
{
    return QStringLiteral("JPEG error #%1").arg(code);
}

// Mean colour of the 8 x 8 centre of block i: dithering averages out there.
QRgb BlockColour(const QImage &image, int block)
{
    // Leaves out a border of 4 pixels, where compression and upsampled chroma let neighbouring
    // blocks bleed in. Block 5 is in column 1, row 1, so both axes run from 16 + 4 = 20 to 27.
    const int x0 = block % 4 * kBlock + 4;
    const int y0 = block / 4 * kBlock + 4;
    int r = 0, g = 0, b = 0;
    for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 8; ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    // Adding half of the 64 samples rounds to the nearest value instead of down.
    return qRgb((r + 32) / 64, (g + 32) / 64, (b + 32) / 64);
}

// Each channel must be within the tolerance by itself; a large error in one is not averaged away
// by the others. Alpha is not compared.
bool Close(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Checks as many blocks as the list has entries, counted from block 0, so a shorter list checks
// only the start of the picture. A failing QVERIFY2 returns from this function, not from the test
// that called it, though the failure is recorded.
void VerifyBlocks(const QImage &image, const QList<QRgb> &expected, int tolerance)
{
    for (int i = 0; i < expected.size(); ++i) {
        const QRgb got = BlockColour(image, i);
        QVERIFY2(Close(got, expected[i], tolerance),
                 qPrintable(QStringLiteral("block %1: got #%2, want #%3")
                                .arg(i)
                                .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                .arg(expected[i] & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
    }
}

// Expected colours in block order, as VerifyBlocks wants them.
QList<QRgb> Colours(const std::array<Cell, kBlocks> &cells, int components)
{
    QList<QRgb> colours;
    for (const Cell &cell : cells)
        colours.append(CellColour(cell, components));
    return colours;
}

QList<QRgb> InkColours()
{
    QList<QRgb> colours;
    for (const InkCell &cell : kInkCells)
        colours.append(cell.shows);
    return colours;
}

// Works on its by-value copy, so the shared constant cells stay as they are.
std::array<Cell, kBlocks> Reversed(std::array<Cell, kBlocks> cells)
{
    std::reverse(cells.begin(), cells.end());
    return cells;
}

// Uses qGray's weights, (11 r + 16 g + 5 b) / 32. The red cell (220, 30, 30) becomes 3050 / 32 =
// 95. Only the first value of each cell is set, which is all that a one-component picture reads.
std::array<Cell, kBlocks> GreyCells(const std::array<Cell, kBlocks> &cells)
{
    std::array<Cell, kBlocks> grey{};
    for (std::size_t i = 0; i < cells.size(); ++i)
        grey[i][0] = static_cast<std::uint8_t>(qGray(cells[i][0], cells[i][1], cells[i][2]));
    return grey;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data supplies the rows for the
// one without. There are no data members: every test makes its own JpegImage, so none depends on
// the order they run in.
class JpegImageTest : public QObject {
    Q_OBJECT

private slots:
    void decodesFrame_data();
    void decodesFrame();
    void greyscaleIsDitheredTo236Levels();
    void greyscaleDithersAsLibjpegQuantizer_data();
    void greyscaleDithersAsLibjpegQuantizer();
    void truncatedFrameShowsWhatArrived_data();
    void truncatedFrameShowsWhatArrived();
    void badFrameFailsAndKeepsItsBytes_data();
    void badFrameFailsAndKeepsItsBytes();
    void reusesPictureStorage_data();
    void reusesPictureStorage();
    void loadsFromFrameBuffer();
    void reductionToCover_data();
    void reductionToCover();
    void decodesToCover_data();
    void decodesToCover();
};

// Column names and types must match the QFETCH calls in decodesFrame; a mismatch shows up only
// when the test runs.
void JpegImageTest::decodesFrame_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("quantize");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QList<QRgb>>("colours");
    QTest::addColumn<int>("tolerance");

    const QList<QRgb> rgb = Colours(kRgbCells, 3);
    const auto grey = GreyCells(kRgbCells);
    const QList<QRgb> greys = Colours(grey, 1);
    const QByteArray restarts = Encode(kRgbCells, 3, false, 1);
    // Proves that the fixture really contains restart markers. Without them the row would only
    // repeat the plain colour case.
    QVERIFY(CountRestartMarkers(restarts) >= 3);
    const QByteArray rgbCoded = EncodeCoded(kRgbCells, JCS_RGB, JCS_RGB, true);
    // Two conventions for the same inks: stored directly without a marker, stored inverted with
    // it. Both must give InkColours, so a decoder that ignored the marker would show one of them
    // as a negative.
    const QByteArray plainCmyk = EncodeCoded(Inks(false), JCS_CMYK, JCS_CMYK, false);
    const QByteArray ycck = EncodeCoded(Inks(true), JCS_CMYK, JCS_YCCK, true);
    QVERIFY(!rgbCoded.isEmpty() && !plainCmyk.isEmpty() && !ycck.isEmpty());
    // Guards the fixtures themselves: the marker carries the text Adobe, so its absence or
    // presence can be seen in the bytes.
    QVERIFY(!plainCmyk.contains("Adobe"));
    QVERIFY(ycck.contains("Adobe"));

    const auto rgb32 = QImage::Format_RGB32;
    const auto indexed = QImage::Format_Indexed8;
    QTest::newRow("colour") << Encode(kRgbCells, 3) << false << false << rgb32 << rgb << 10;
    QTest::newRow("colour, progressive") << Encode(kRgbCells, 3, true) << false << true << rgb32 << rgb << 10;
    QTest::newRow("colour, restart markers") << restarts << false << false << rgb32 << rgb << 10;
    QTest::newRow("RGB-coded") << rgbCoded << false << false << rgb32 << rgb << 8;
    QTest::newRow("CMYK, Adobe inverted")
        << Encode(Inks(true), 4) << false << false << rgb32 << InkColours() << 10;
    QTest::newRow("CMYK, no Adobe marker") << plainCmyk << false << false << rgb32 << InkColours() << 10;
    QTest::newRow("YCCK") << ycck << false << false << rgb32 << InkColours() << 10;
    // Greyscale comes out as 32-bit pixels of its dithered grey levels: painted without a conversion.
    QTest::newRow("greyscale") << Encode(grey, 1) << false << false << rgb32 << greys << 6;
    QTest::newRow("greyscale, progressive") << Encode(grey, 1, true) << false << true << rgb32 << greys << 6;

    // On a screen of 8 bits or fewer colour frames are quantized as well.
    QTest::newRow("quantized colour") << Encode(kRgbCells, 3) << true << false << indexed << rgb << 14;
    QTest::newRow("quantized colour, progressive")
        << Encode(kRgbCells, 3, true) << true << true << indexed << rgb << 14;
    QTest::newRow("quantized RGB-coded") << rgbCoded << true << false << indexed << rgb << 14;
    // Stays 32-bit even when quantizing is asked for: the format expected of grey frames does not
    // depend on the flag.
    QTest::newRow("quantized greyscale") << Encode(grey, 1) << true << false << rgb32 << greys << 6;
    // The quantizer takes three components only; ink frames stay true colour.
    QTest::newRow("quantized CMYK") << Encode(Inks(true), 4) << true << false << rgb32 << InkColours() << 10;
}

void JpegImageTest::decodesFrame()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, quantize);
    QFETCH(bool, progressive);
    QFETCH(QImage::Format, format);
    QFETCH(QList<QRgb>, colours);
    QFETCH(int, tolerance);

    JpegImage image(quantize);
    const Bytes bytes = FromQt(jpeg);
    // Load comes first and Decode works on what it left in the image. The bytes must be held
    // unchanged, not just be decodable.
    image.Load(bytes.data(), bytes.size());
    QCOMPARE(Held(image), bytes);

    // A target of the right shape full of zero bytes: its storage is reused, so
    // every byte the decoder leaves alone would show.
    QImage picture(kWidth, kBlockRows, format);
    picture.fill(0);
    image.Decode(picture);
    // The header values come from the same pass.
    QVERIFY(image.HeaderValid());
    // The expected progressive flag differs between rows with the same pixels, so it has to come
    // from the frame header and not from the result.
    QCOMPARE(image.Width(), kWidth);
    QCOMPARE(image.Height(), kBlockRows);
    QCOMPARE(image.Progressive(), progressive);
    QCOMPARE(picture.size(), QSize(kWidth, kBlockRows));
    QCOMPARE(picture.format(), format);
    if (format == QImage::Format_RGB32) {
        // The fourth byte is filled in by the decoder, not left as it was.
        for (int y = 0; y < picture.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                QCOMPARE(qAlpha(row[x]), 255);
        }
    } else {
        // An indexed picture needs a colour table, or its bytes have no meaning; the table may
        // hold at most the 236 colours allowed to the quantizer.
        QVERIFY(picture.colorCount() > 0);
        QVERIFY(picture.colorCount() <= 236);
    }
    VerifyBlocks(picture, colours, tolerance);
}

void JpegImageTest::greyscaleIsDitheredTo236Levels()
{
    // Sixteen neighbouring grey values: 236 levels over 0..255 must miss some.
    std::array<Cell, kBlocks> top{}, bottom{};
    // The upper picture gets the greys 100 to 107, the lower one 108 to 115.
    for (int i = 0; i < kBlocks; ++i) {
        top[static_cast<std::size_t>(i)][0] = static_cast<std::uint8_t>(100 + i);
        bottom[static_cast<std::size_t>(i)][0] = static_cast<std::uint8_t>(108 + i);
    }
    // Quality 100 keeps flat blocks exact, so only the dithering moves values.
    const QByteArray upper = Encode(top, 1, false, 0, 0, 100);
    const QByteArray lower = Encode(bottom, 1, false, 0, 0, 100);

    // 236 evenly spaced levels from black to white, rounded to the nearest value.
    QSet<int> levels;
    // Level j is j * 255 / 235 rounded to the nearest integer. Level 99 gives 25362 / 235 = 107
    // and level 100 gives 25617 / 235 = 109, so 108 is skipped and can only be shown by mixing.
    for (int j = 0; j < 236; ++j)
        levels.insert((j * 255 + 235 / 2) / 235);
    // Neighbouring levels are more than one apart before rounding, so no two may fall together; a
    // smaller set would mean the formula is off.
    QCOMPARE(levels.size(), 236);

    JpegImage image;
    // Counts the greys that have no level of their own, to prove at the end that the dithering
    // check was reached.
    int missingLevels = 0;
    for (int part = 0; part < 2; ++part) {
        const QByteArray &jpeg = part == 0 ? upper : lower;
        const auto &cells = part == 0 ? top : bottom;
        const Bytes bytes = FromQt(jpeg);
        image.Load(bytes.data(), bytes.size());
        QImage picture;
        image.Decode(picture);
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        // Every pixel is an opaque grey on one of the levels.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                QCOMPARE(qAlpha(pixel), 255);
                QCOMPARE(qGreen(pixel), qRed(pixel));
                QCOMPARE(qBlue(pixel), qRed(pixel));
                QVERIFY2(levels.contains(qRed(pixel)),
                         qPrintable(QStringLiteral("%1 is not one of the 236 levels").arg(qRed(pixel))));
            }

        for (int block = 0; block < kBlocks; ++block) {
            const int value = cells[static_cast<std::size_t>(block)][0];
            QSet<int> values;
            double sum = 0;
            // The whole block is measured here, not just its centre: it is flat and coded at
            // quality 100, so its edges need no margin.
            const int x0 = block % 4 * kBlock, y0 = block / 4 * kBlock;
            for (int y = y0; y < y0 + kBlock; ++y)
                for (int x = x0; x < x0 + kBlock; ++x) {
                    values.insert(qRed(picture.pixel(x, y)));
                    sum += qRed(picture.pixel(x, y));
                }
            const double mean = sum / (kBlock * kBlock);
            // Error diffusion passes each pixel's rounding error on to its neighbours, so the
            // average over 256 pixels stays near the true grey although single pixels miss it.
            QVERIFY2(std::abs(mean - value) < 1.0,
                     qPrintable(QStringLiteral("grey %1 came out as %2 on average").arg(value).arg(mean)));
            if (!levels.contains(value)) {
                ++missingLevels;
                // A grey between two levels is made of both: dithered, not rounded.
                QVERIFY2(values.size() >= 2,
                         qPrintable(QStringLiteral("grey %1 is not dithered").arg(value)));
            }
        }
    }
    // Holds because of the grey 108 in the lower picture. If the fixture range were moved to greys
    // that all have levels, the check for two values would never run, and this line would fail.
    QVERIFY(missingLevels > 0);
}

// Each row stresses the row-by-row error diffusion in another way: a long row, a width and height
// that are not multiples of 8, several scans, missing data, and flat areas where a rounding
// difference is not hidden by noise.
void JpegImageTest::greyscaleDithersAsLibjpegQuantizer_data()
{
    QTest::addColumn<QByteArray>("jpeg");

    QTest::newRow("gradient and noise") << GreyNoiseFrame(704, 64, false);
    QTest::newRow("odd width and height") << GreyNoiseFrame(67, 45, false);
    QTest::newRow("progressive") << GreyNoiseFrame(160, 48, true);
    QTest::newRow("cut short") << CutInLastScan(GreyNoiseFrame(160, 64, false));
    QTest::newRow("flat blocks") << Encode(GreyCells(kRgbCells), 1, false, 0, 16, 100);
}

void JpegImageTest::greyscaleDithersAsLibjpegQuantizer()
{
    QFETCH(QByteArray, jpeg);
    const QImage expected = LibjpegDitheredGrey(jpeg);
    // A null reference means libjpeg itself refused the frame, so there would be nothing to
    // compare with.
    QVERIFY(!expected.isNull());

    JpegImage image;
    const Bytes bytes = FromQt(jpeg);
    image.Load(bytes.data(), bytes.size());
    // Decoded twice into the same picture: nothing of one decoding's errors leaks into the next.
    QImage picture;
    for (int pass = 0; pass < 2; ++pass) {
        image.Decode(picture);
        QCOMPARE(picture.size(), expected.size());
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        // Stops at the first pixel that differs. Errors spread right and down, so in this scan
        // order that pixel is the closest to the cause.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != expected.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("pass %1, pixel (%2, %3): %4, libjpeg gives %5")
                                         .arg(pass)
                                         .arg(x)
                                         .arg(y)
                                         .arg(qRed(picture.pixel(x, y)))
                                         .arg(qRed(expected.pixel(x, y)))));
    }
}

// The 32 noise rows take up far more coded data than the flat blocks, so half of a baseline scan
// still contains the first block. In the progressive frame, the scans before the last one are
// complete.
void JpegImageTest::truncatedFrameShowsWhatArrived_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QRgb>("firstBlock");

    const auto grey = GreyCells(kRgbCells);
    const QRgb red = CellColour(kRgbCells[0], 3);
    QTest::newRow("colour") << CutInLastScan(Encode(kRgbCells, 3, false, 0, 32)) << QImage::Format_RGB32
                            << red;
    QTest::newRow("colour, progressive")
        << CutInLastScan(Encode(kRgbCells, 3, true, 0, 32)) << QImage::Format_RGB32 << red;
    QTest::newRow("greyscale") << CutInLastScan(Encode(grey, 1, false, 0, 32)) << QImage::Format_RGB32
                               << CellColour(grey[0], 1);
}

void JpegImageTest::truncatedFrameShowsWhatArrived()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(QImage::Format, format);
    QFETCH(QRgb, firstBlock);

    JpegImage image;
    const Bytes bytes = FromQt(jpeg);
    image.Load(bytes.data(), bytes.size());
    QImage picture;
    image.Decode(picture); // the missing end is taken as the end of the image: no error
    // The full height given in the header is kept, not just the rows that arrived.
    QCOMPARE(picture.size(), QSize(kWidth, kBlockRows + 32));
    QCOMPARE(picture.format(), format);
    // One expected colour, so only block 0 is checked; what fills the missing part is left open.
    VerifyBlocks(picture, {firstBlock}, 10);
}

// Each row states how far decoding gets: headerFails with width 0 when the frame header is not
// accepted, or a valid header with the frame's width when the failure comes later.
void JpegImageTest::badFrameFailsAndKeepsItsBytes_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("quantize");
    QTest::addColumn<bool>("headerFails");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("message");

    const QByteArray colour = Encode(kRgbCells, 3);
    // Everything before the start of scan: tables and frame header are whole, but no picture data
    // is announced.
    const QByteArray noSos = colour.left(FindSegment(colour, {0xDA}));
    QVERIFY(!noSos.isEmpty());
    QByteArray badTable = colour;
    const qsizetype sos = FindSegment(colour, {0xDA});
    // Past the marker (2 bytes), the length (2), the component count (1) and the component's id
    // (1), offset 6 holds the table numbers, one in each half of the byte.
    badTable[sos + 6] = 0x33; // first component of the scan: Huffman tables 3, never defined

    // libjpeg's memory source refuses a zero-length buffer outright.
    QTest::newRow("empty") << QByteArray() << false << true << 0 << LibraryError(JERR_INPUT_EMPTY);
    QTest::newRow("not JPEG") << QByteArray("GIF89a\x40\x00\x20\x00 some picture") << false << true << 0
                              << LibraryError(JERR_NO_SOI);
    // The header ends before the scan: the fake end of image follows the frame header.
    QTest::newRow("cut in the header") << noSos << false << true << 0 << LibraryError(JERR_SOF_NO_SOS);
    // Zero for both dimensions leaves the size untouched, so the precision is the only thing wrong
    // with this frame.
    QTest::newRow("12-bit precision")
        << PatchFrameHeader(colour, 12, 0, 0) << false << true << 0 << LibraryError(JERR_BAD_PRECISION);
    // The header is read without trouble and the width is known; the missing table is noticed only
    // when decoding starts.
    QTest::newRow("undefined Huffman table")
        << badTable << false << false << kWidth << LibraryError(JERR_NO_HUFF_TABLE);

    // Not a libjpeg number: a picture that cannot be allocated is reported in words.
    const QString outOfMemory = QStringLiteral("Out of memory");
    // 65500 is the largest dimension libjpeg accepts, so the header passes. At 4 bytes a pixel the
    // picture would need about 17 GB. The rows below ask for the same size by the progressive,
    // grey and quantized ways of decoding.
    QTest::newRow("65500 x 65500 colour")
        << PatchFrameHeader(colour, 0, 65500, 65500) << false << false << 65500 << outOfMemory;
    QTest::newRow("65500 x 65500 progressive")
        << PatchFrameHeader(Encode(kRgbCells, 3, true), 0, 65500, 65500) << false << false << 65500
        << outOfMemory;
    QTest::newRow("65500 x 65500 greyscale")
        << PatchFrameHeader(Encode(GreyCells(kRgbCells), 1), 0, 65500, 65500) << false << false << 65500
        << outOfMemory;
    QTest::newRow("65500 x 65500 quantized")
        << PatchFrameHeader(colour, 0, 65500, 65500) << true << false << 65500 << outOfMemory;
}

void JpegImageTest::badFrameFailsAndKeepsItsBytes()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, quantize);
    QFETCH(bool, headerFails);
    QFETCH(int, width);
    QFETCH(QString, message);

    JpegImage image(quantize);
    const Bytes good = FromQt(Encode(kRgbCells, 3));
    // A good frame goes in first, so anything of it that survived the bad one would show in the
    // checks at the end.
    image.Load(good.data(), good.size());

    const Bytes bytes = FromQt(jpeg);
    QString error;
    // Load and Decode share the block because the test does not fix which of them throws. If
    // neither does, the error stays empty and differs from every expected message. Another
    // exception type is not caught and fails the test.
    try {
        image.Load(bytes.data(), bytes.size());
        QImage picture;
        image.Decode(picture);
    } catch (const JpegError &e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, message);
    // The failed frame's bytes replace the previous frame's: export writes them.
    QCOMPARE(Held(image), bytes);
    QCOMPARE(image.HeaderValid(), !headerFails);
    // Zero is expected when the header fails, so the size of the earlier good frame must not show
    // through.
    QCOMPARE(image.Width(), width);
}

// The second frame has the blocks in reverse order, so a picture left over from the first cannot
// pass: block 0 would be (220, 30, 30) where (240, 130, 20) is wanted.
void JpegImageTest::reusesPictureStorage_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("quantize");
    QTest::addColumn<QList<QRgb>>("secondColours");

    const auto grey = GreyCells(kRgbCells);
    QTest::newRow("colour") << Encode(kRgbCells, 3) << Encode(Reversed(kRgbCells), 3) << false
                            << Colours(Reversed(kRgbCells), 3);
    QTest::newRow("greyscale") << Encode(grey, 1) << Encode(Reversed(grey), 1) << false
                               << Colours(Reversed(grey), 1);
    QTest::newRow("quantized colour")
        << Encode(kRgbCells, 3) << Encode(Reversed(kRgbCells), 3) << true << Colours(Reversed(kRgbCells), 3);
}

void JpegImageTest::reusesPictureStorage()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(bool, quantize);
    QFETCH(QList<QRgb>, secondColours);

    JpegImage image(quantize);
    QImage picture;
    const Bytes a = FromQt(first);
    image.Load(a.data(), a.size());
    image.Decode(picture);
    // constBits does not detach, so the address is that of the pixels the decoder wrote.
    const uchar *storage = picture.constBits();
    // New pictures start 16 bytes past a page boundary, where Qt stretches
    // them fastest; the heap would place them by chance.
    QCOMPARE(reinterpret_cast<std::uintptr_t>(storage) % 4096, std::uintptr_t(16));

    const Bytes b = FromQt(second);
    image.Load(b.data(), b.size());
    image.Decode(picture);
    // The picture is not shared and has the right size and format, so the second frame has to be
    // written over the first in place.
    QCOMPARE(picture.constBits(), storage);
    VerifyBlocks(picture, secondColours, 14);

    // A copy still on screen keeps its pixels when the next frame comes in.
    const QImage shown = picture;
    // The copy above only raises the reference count. Writing in place now would change both, so
    // the decoder must give the picture other storage, and the addresses have to differ.
    image.Load(a.data(), a.size());
    image.Decode(picture);
    VerifyBlocks(shown, secondColours, 14);
    QVERIFY(picture.constBits() != shown.constBits());

    // A frame of another size gets a picture of its own size.
    const Bytes taller = FromQt(Encode(kRgbCells, 3, false, 0, 16));
    image.Load(taller.data(), taller.size());
    image.Decode(picture);
    // 32 + 16 = 48 rows: the old storage no longer fits and must not be kept.
    QCOMPARE(picture.size(), QSize(kWidth, kBlockRows + 16));
}

void JpegImageTest::loadsFromFrameBuffer()
{
    const QByteArray jpeg = Encode(kRgbCells, 3, true);
    archive::FrameBuffer frame;
    frame.resize(static_cast<std::size_t>(jpeg.size()));
    std::memcpy(frame.data(), jpeg.constData(), frame.size());

    JpegImage image;
    // Remembered before Load, because afterwards the frame no longer refers to this buffer.
    const std::uint8_t *const storage = frame.data();
    image.Load(frame);
    QCOMPARE(Held(image), FromQt(jpeg));
    // Taken over, not copied: the image holds the buffer the frame was read into,
    // and the caller is left with the image's previous one (none yet).
    QCOMPARE(image.Bytes().data(), storage);
    // Also a condition for the lines below, where the size of this emptied buffer is used.
    QVERIFY(frame.empty());
    QImage picture;
    image.Decode(picture);
    QCOMPARE(image.Width(), kWidth);
    QVERIFY(image.Progressive());

    // The next frame hands the first buffer back, so steady playback reuses two buffers.
    archive::FrameBuffer next;
    // The frame is empty by now, so this is a single byte. It is no JPEG and is never decoded; it
    // only needs an address of its own to follow through the exchange.
    next.resize(frame.size() + 1);
    const std::uint8_t *const nextStorage = next.data();
    image.Load(next);
    QCOMPARE(image.Bytes().data(), nextStorage);
    // The two buffers have changed places: the image has the new one, and the caller gets back the
    // one it filled first.
    QCOMPARE(next.data(), storage);
}

// The expected reduction is the largest of 8, 4, 2 and 1 at which the frame, each side rounded up,
// still covers the area in both directions.
void JpegImageTest::reductionToCover_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("cover");
    QTest::addColumn<int>("reduction");

    // 1920 / 8 = 240 and 1080 / 8 = 135, both enough for 170 x 105.
    QTest::newRow("1080p on a 4 x 4 tile") << QSize(1920, 1080) << QSize(170, 105) << 8;
    // A quarter is 320 wide, short of 342, so a half is taken: 640 x 360.
    QTest::newRow("720p on a 2 x 2 tile") << QSize(1280, 720) << QSize(342, 218) << 2;
    QTest::newRow("exactly an eighth") << QSize(640, 480) << QSize(80, 60) << 8;
    QTest::newRow("one pixel over an eighth: a quarter") << QSize(640, 480) << QSize(81, 60) << 4;
    QTest::newRow("height decides") << QSize(640, 480) << QSize(10, 61) << 4;
    // 641 / 8 is 80.125 and 481 / 8 is 60.125; rounded up they are 81 and 61, exactly the area.
    // Rounding down would give a quarter instead.
    QTest::newRow("rounded up as libjpeg does") << QSize(641, 481) << QSize(81, 61) << 8;
    QTest::newRow("a half") << QSize(640, 480) << QSize(320, 240) << 2;
    QTest::newRow("full size when even that is smaller") << QSize(64, 48) << QSize(300, 200) << 1;
    // Any size covers an empty area, so the strongest reduction is the answer, with no special
    // result for zero.
    QTest::newRow("empty area") << QSize(64, 48) << QSize(0, 0) << 8;
    QTest::newRow("one-pixel frame") << QSize(1, 1) << QSize(1, 1) << 8;
}

void JpegImageTest::reductionToCover()
{
    QFETCH(QSize, frame);
    QFETCH(QSize, cover);
    QFETCH(int, reduction);
    QCOMPARE(ReductionToCover(frame.width(), frame.height(), cover.width(), cover.height()), reduction);
}

// The cover column is the area asked for and size the picture expected, which may be larger. An
// area 9 wide is more than 64 / 8 = 8, so the frame comes out at a quarter, 16 x 8.
void JpegImageTest::decodesToCover_data()
{
    QTest::addColumn<QByteArray>("jpeg");
    QTest::addColumn<bool>("quantize");
    QTest::addColumn<QSize>("cover");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRgb>>("colours");

    const QList<QRgb> rgb = Colours(kRgbCells, 3);
    const auto grey = GreyCells(kRgbCells);
    const QByteArray colour = Encode(kRgbCells, 3);
    QTest::newRow("colour, an eighth") << colour << false << QSize(8, 4) << QSize(8, 4) << rgb;
    QTest::newRow("colour, a quarter") << colour << false << QSize(9, 4) << QSize(16, 8) << rgb;
    QTest::newRow("colour, a half") << colour << false << QSize(20, 10) << QSize(32, 16) << rgb;
    QTest::newRow("colour, full size") << colour << false << QSize(40, 10) << QSize(64, 32) << rgb;
    QTest::newRow("progressive, a quarter")
        << Encode(kRgbCells, 3, true) << false << QSize(16, 8) << QSize(16, 8) << rgb;
    QTest::newRow("greyscale, a quarter")
        << Encode(grey, 1) << false << QSize(16, 8) << QSize(16, 8) << Colours(grey, 1);
    QTest::newRow("quantized colour, a half") << colour << true << QSize(32, 16) << QSize(32, 16) << rgb;
}

void JpegImageTest::decodesToCover()
{
    QFETCH(QByteArray, jpeg);
    QFETCH(bool, quantize);
    QFETCH(QSize, cover);
    QFETCH(QSize, size);
    QFETCH(QList<QRgb>, colours);

    JpegImage image(quantize);
    const Bytes bytes = FromQt(jpeg);
    image.Load(bytes.data(), bytes.size());
    QImage picture;
    image.DecodeToCover(picture, cover.width(), cover.height());
    QCOMPARE(picture.size(), size);
    // The header still gives the frame's own size.
    QCOMPARE(image.Width(), kWidth);
    QCOMPARE(image.Height(), kBlockRows);
    // Worked out from the expected size, already verified above: 64 / 16 = 4.
    const int reduction = kWidth / size.width();
    for (int block = 0; block < kBlocks; ++block) {
        // The block's centre, scaled down. Block 5 has its centre at (24, 24), which is (6, 6) at
        // a quarter. At an eighth a block is only 2 x 2 pixels, so a single pixel is compared here
        // instead of BlockColour's 8 x 8 mean.
        const QPoint centre((block % 4 * kBlock + kBlock / 2) / reduction,
                            (block / 4 * kBlock + kBlock / 2) / reduction);
        const QRgb got = picture.pixel(centre);
        QVERIFY2(Close(got, colours[block], 14),
                 qPrintable(QStringLiteral("block %1: got #%2, want #%3")
                                .arg(block)
                                .arg(got & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                .arg(colours[block] & 0xFFFFFF, 6, 16, QLatin1Char('0'))));
    }
    // Recognises the grey row by encoding the same fixture again, which works because encoding the
    // same cells gives the same bytes.
    if (jpeg == Encode(GreyCells(kRgbCells), 1)) {
        // Grey frames keep their 236 dithered levels at any reduction.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int value = qRed(picture.pixel(x, y));
                // Finds the nearest level and turns it back into a grey; only values that are
                // levels survive the round trip. 109 gives level 100 and 109 again, while 108 also
                // gives level 100 and comes back as 109, so it would fail.
                const int level = (value * 235 + 127) / 255;
                QCOMPARE(value, (level * 255 + 235 / 2) / 235);
            }
    }

    // A bad frame fails with the decoder's error, as the full-size decode does.
    const Bytes cut(bytes.begin(), bytes.begin() + 20);
    // Twenty bytes end before any picture data. Load is outside the check below, so it has to take
    // them without throwing; the error must come from DecodeToCover.
    image.Load(cut.data(), cut.size());
    QVERIFY_THROWS_EXCEPTION(JpegError, image.DecodeToCover(picture, cover.width(), cover.height()));
}

// Runs the tests with a core application only: QImage needs no window system, so no display is
// required.
QTEST_GUILESS_MAIN(JpegImageTest)
#include "jpeg_image_test.moc"
