// make_fuzz_seeds FRAME_DIR INDEX_DIR: writes the seed corpora of fuzz_frame
// (small JPEGs of every kind the viewer meets) and fuzz_index (index files
// behind the 8-byte data-file size that fuzz_index reads first).
#include "tools/SampleArchive.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

void Write(const fs::path &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    std::cout << path.string() << ": " << bytes.size() << " bytes\n";
}

Bytes ReadAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Pixels(int frame, int width, int height, bool grey)
{
    samplegen::ArchiveOptions options;
    options.width = width;
    options.height = height;
    options.grey = grey;
    options.content = samplegen::Content::GradientNoise;
    return samplegen::FramePixels(frame, options);
}

// Adobe CMYK as stored (255 = no ink): the colour picture's channels with a
// black ramp from top to bottom.
Bytes Inks(int frame, int width, int height)
{
    const Bytes rgb = Pixels(frame, width, height, false);
    Bytes inks;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const int y = static_cast<int>(i) / width;
        inks.insert(inks.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2],
                                 static_cast<std::uint8_t>(255 - y * 128 / height)});
    }
    return inks;
}

void WriteFrameSeeds(const fs::path &dir)
{
    struct Seed {
        const char *name;
        int width, height, components, quality;
        bool progressive;
        int restartInterval;
        bool cut; // keep the first 60%: a frame that ends inside its scan data
    };
    const Seed seeds[] = {
        {"colour_baseline", 48, 32, 3, 75, false, 0, false},
        {"colour_odd_size", 37, 23, 3, 60, false, 0, false},
        {"colour_progressive", 48, 32, 3, 75, true, 0, false},
        {"colour_restart", 48, 32, 3, 70, false, 1, false},
        {"colour_cut", 48, 32, 3, 75, false, 0, true},
        {"grey_baseline", 40, 24, 1, 75, false, 0, false},
        {"grey_progressive", 40, 24, 1, 75, true, 0, false},
        {"grey_restart", 40, 24, 1, 75, false, 2, false},
        {"cmyk_adobe", 32, 24, 4, 75, false, 0, false},
        {"cmyk_adobe_progressive", 32, 16, 4, 70, true, 0, false},
        {"cmyk_adobe_restart", 32, 16, 4, 70, false, 1, false},
    };
    int frame = 0;
    for (const Seed &s : seeds) {
        const Bytes pixels = s.components == 4 ? Inks(frame, s.width, s.height)
                                               : Pixels(frame, s.width, s.height, s.components == 1);
        Bytes jpeg = samplegen::EncodeJpeg(pixels.data(), s.width, s.height, s.components, s.quality,
                                           s.progressive, s.restartInterval);
        if (s.cut)
            jpeg.resize(jpeg.size() * 6 / 10);
        Write(dir / (std::string(s.name) + ".jpg"), jpeg);
        ++frame;
    }
}

void PutSize(Bytes &out, std::int64_t size)
{
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * k)));
}

void WriteIndexSeeds(const fs::path &dir)
{
    // A real generated archive of small frames, so its data file fits the one
    // fuzz_index reads frames from (4096 bytes); the last records are damaged.
    const fs::path scratch = fs::temp_directory_path() / ("make_fuzz_seeds." + std::to_string(::getpid()));
    fs::create_directories(scratch);
    samplegen::ArchiveOptions options;
    options.frames = 8;
    options.width = 16;
    options.height = 16;
    options.quality = 50;
    options.inputs = 3;
    options.filler = 0x33;
    options.damage = {{5, samplegen::FrameDamage::PastEnd},
                      {6, samplegen::FrameDamage::ZeroSize},
                      {7, samplegen::FrameDamage::NegativeSize}};
    samplegen::WriteArchive((scratch / "a.dat").string(), (scratch / "a.IND").string(), options);
    const std::int64_t datSize = static_cast<std::int64_t>(fs::file_size(scratch / "a.dat"));
    const Bytes ind = ReadAll(scratch / "a.IND");
    fs::remove_all(scratch);
    if (datSize > 4096)
        throw std::runtime_error("generated data file is larger than fuzz_index's");

    Bytes archive;
    PutSize(archive, datSize);
    archive.insert(archive.end(), ind.begin(), ind.end());
    Write(dir / "archive", archive);

    Bytes tail = archive; // 20 bytes of a record that never got written
    tail.insert(tail.end(), ind.begin(), ind.begin() + 20);
    Write(dir / "archive_with_tail", tail);

    Bytes shortIndex;
    PutSize(shortIndex, 4096);
    shortIndex.insert(shortIndex.end(), ind.begin(), ind.begin() + 30);
    Write(dir / "less_than_a_record", shortIndex);

    // Ranges at and beyond the edges of the data file and of the integer types.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const samplegen::ArchiveRecord edges[] = {
        {4095, 1, 38051.0, 16, 1},
        {4096, 0, -0.25, 17, -1},
        {0, 4096, 0.0, 0, 0},
        {4000, 97, nan, -1, 2147483647},
        {-1, 1, 1e300, 1, 1},
        {4294967296LL, 10, 38051.5, 2, 2},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(), 1.0, 3, 3},
        {100, std::numeric_limits<std::int32_t>::min(), 2.0, 4, 4},
    };
    for (const std::int64_t size : {std::int64_t{4096}, std::int64_t{2147483647}, std::int64_t{-1}}) {
        Bytes out;
        PutSize(out, size);
        for (const auto &record : edges) {
            const auto image = samplegen::EncodeIndexRecord(record, 0xEE);
            out.insert(out.end(), image.begin(), image.end());
        }
        Write(dir / ("edges_" + std::string(size < 0 ? "negative" : std::to_string(size))), out);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_fuzz_seeds FRAME_DIR INDEX_DIR\n";
        return 2;
    }
    try {
        fs::create_directories(argv[1]);
        fs::create_directories(argv[2]);
        WriteFrameSeeds(argv[1]);
        WriteIndexSeeds(argv[2]);
    } catch (const std::exception &e) {
        std::cerr << "make_fuzz_seeds: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
