// Arbitrary bytes as an export manifest, as `datview --verify` reads one that
// came from outside. The reader must refuse what is malformed with its own
// error and never read past its input; whatever it accepts must obey the
// format: records in increasing order (pairs in order, records within each),
// hashes of 64 lowercase hex digits, file names that never lead out of the
// export's folder. And what it accepts is exactly what the writer writes: the
// header and lines it read, written again, are the input byte for byte. A
// breach aborts.
#include "export/Manifest.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool Hex64(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One line on its own, as the reader hands each line over.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    try {
        const ManifestEntry entry = ParseManifestEntry(text.substr(0, text.find('\n')));
        Check(entry.kind == ManifestKind::Skipped || Hex64(entry.sha256));
    } catch (const ManifestError &) {
    }

    // The whole input as a file, through a descriptor as the reader gets one.
    const int fd = ::memfd_create("manifest", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return 0;
    }
    try {
        ManifestReader reader(fd);
        std::string again = ManifestHeaderText(reader.Header());
        const bool folder = reader.Header().format == ManifestFormat::JpegFolder;
        ManifestEntry entry;
        // With several pairs the records count within each pair, so the order
        // runs over (pair, record).
        std::int64_t lastPair = -1;
        std::int64_t last = -1;
        bool video = false;
        while (reader.Next(entry)) {
            again += ManifestLineText(entry);
            Check(!video);
            if (entry.kind == ManifestKind::Video) {
                Check(!folder && Hex64(entry.sha256) && !entry.file.empty());
                video = true;
                continue;
            }
            Check(entry.pair > lastPair || (entry.pair == lastPair && entry.record > last));
            Check(reader.Header().pairs.empty()
                      ? entry.pair == 0
                      : entry.pair >= 1 &&
                            entry.pair <= static_cast<std::int64_t>(reader.Header().pairs.size()));
            lastPair = entry.pair;
            last = entry.record;
            if (entry.kind == ManifestKind::Frame) {
                Check(Hex64(entry.sha256) && entry.frameSize >= 0 && folder == !entry.file.empty());
                Check(entry.file.find('/') == std::string::npos && entry.file != "." && entry.file != "..");
            }
        }
        Check(folder || video);
        Check(reader.Sha256Hex().size() == 64);
        Check(again == text);
    } catch (const ManifestError &) {
    } catch (const std::runtime_error &) {
    }
    ::close(fd);
    return 0;
}
