#include "bench/LibraryDecode.h"

#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr std::size_t kRecordSize = 51;

struct LibraryError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<LibraryError *>(cinfo->err)->jump, 1);
}

void EmitMessage(j_common_ptr, int) {}

// Reads a little-endian integer of n bytes, as the index stores it.
std::int64_t LittleEndian(const std::uint8_t *bytes, int n)
{
    std::uint64_t value = 0;
    for (int i = n - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    if (n < 8 && (value >> (8 * n - 1)) != 0)
        value |= ~std::uint64_t{0} << (8 * n); // sign
    return static_cast<std::int64_t>(value);
}

// One frame, one decompressor. pixels grows to the largest frame and is reused.
// Only plain locals live across the setjmp.
bool DecodeFrame(const std::uint8_t *data, std::size_t size, std::vector<std::uint8_t> &pixels)
{
    jpeg_decompress_struct cinfo{};
    LibraryError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    if (cinfo.jpeg_color_space == JCS_GRAYSCALE) {
        cinfo.out_color_space = JCS_GRAYSCALE;
        cinfo.quantize_colors = TRUE;
        cinfo.two_pass_quantize = FALSE;
        cinfo.desired_number_of_colors = 236;
        cinfo.dither_mode = JDITHER_FS;
    } else {
        cinfo.out_color_space = JCS_EXT_BGRA;
    }
    jpeg_start_decompress(&cinfo);
    const std::size_t rowBytes = std::size_t(cinfo.output_width) * std::size_t(cinfo.output_components);
    const std::size_t need = rowBytes * cinfo.output_height;
    if (pixels.size() < need)
        pixels.resize(need);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

class Fd {
public:
    explicit Fd(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

LibraryRun DecodeWithLibrary(const std::string &datPath, const std::string &indPath)
{
    LibraryRun run;
    const Fd dat(datPath), ind(indPath);
    struct stat indStat {};
    if (dat.get() < 0 || ind.get() < 0 || ::fstat(ind.get(), &indStat) != 0)
        return run;
    const std::int64_t count = indStat.st_size / static_cast<std::int64_t>(kRecordSize);
    if (count <= 0)
        return run;

    std::uint8_t record[kRecordSize];
    std::vector<std::uint8_t> frame, pixels;
    std::chrono::steady_clock::duration reading{};
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < count; ++i) {
        const auto readStart = std::chrono::steady_clock::now();
        if (::pread(ind.get(), record, kRecordSize, static_cast<off_t>(i * std::int64_t(kRecordSize))) !=
            static_cast<ssize_t>(kRecordSize))
            return run;
        const std::int64_t offset = LittleEndian(record, 8);
        const std::int64_t size = LittleEndian(record + 8, 4);
        if (offset < 0 || size <= 0)
            return run;
        frame.resize(static_cast<std::size_t>(size));
        if (::pread(dat.get(), frame.data(), frame.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(size))
            return run;
        reading += std::chrono::steady_clock::now() - readStart;
        if (!DecodeFrame(frame.data(), frame.size(), pixels))
            return run;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    run.fps = static_cast<double>(count) / seconds.count();
    run.readUs = std::chrono::duration<double, std::micro>(reading).count() / static_cast<double>(count);
    return run;
}

} // namespace bench
