#pragma once
// On-disk fixtures for the archive tests: a private temporary directory, byte-exact
// file writing, and a record encoder of its own, so fixtures never depend on the
// decoder under test.
#include "archive/ArchiveError.h"
#include "archive/IndexRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archtest {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A fresh directory under the system's temp folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "archive_test.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            Fail("mkdtemp");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes bytes at offset, creating the file if needed; a gap becomes a sparse hole.
inline void WriteAt(const std::string &path, std::int64_t offset, const Bytes &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("open " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n <= 0) {
            ::close(fd);
            Fail("pwrite " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

inline void WriteFile(const std::string &path, const Bytes &bytes)
{
    std::filesystem::remove(path);
    WriteAt(path, 0, bytes);
}

// Sets the file's size without writing data: growing leaves a hole that costs no disk.
inline void SetFileSize(const std::string &path, std::int64_t size)
{
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        Fail("truncate " + path);
}

inline Bytes ReadWholeFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail("open " + path);
    Bytes content;
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            ::close(fd);
            Fail("read " + path);
        }
        if (n == 0)
            break;
        content.insert(content.end(), chunk, chunk + n);
    }
    ::close(fd);
    return content;
}

// Bytes with no short period, so a read from a wrong offset shows.
inline Bytes Pattern(std::size_t size, std::uint8_t seed = 0)
{
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<std::uint8_t>(k * 31 + (k >> 8) + seed + 1);
    return bytes;
}

struct RecordFields {
    std::int64_t datOffset = 0;
    std::int32_t frameSize = 0;
    double frameTime = 0;
    std::int32_t inputNo = 0;
    std::int32_t systemNo = 0;
    std::uint8_t filler = 0; // bytes 12..20 and 37..50
};

template <typename Unsigned> void PutLittleEndian(std::uint8_t *at, Unsigned value)
{
    for (std::size_t k = 0; k < sizeof(Unsigned); ++k)
        at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

inline std::array<std::uint8_t, archive::kRecordSize> EncodeRecord(const RecordFields &f)
{
    std::array<std::uint8_t, archive::kRecordSize> raw;
    raw.fill(f.filler);
    PutLittleEndian(raw.data() + 0, static_cast<std::uint64_t>(f.datOffset));
    PutLittleEndian(raw.data() + 8, static_cast<std::uint32_t>(f.frameSize));
    std::uint64_t timeBits = 0;
    std::memcpy(&timeBits, &f.frameTime, sizeof timeBits);
    PutLittleEndian(raw.data() + 21, timeBits);
    PutLittleEndian(raw.data() + 29, static_cast<std::uint32_t>(f.inputNo));
    PutLittleEndian(raw.data() + 33, static_cast<std::uint32_t>(f.systemNo));
    return raw;
}

inline archive::IndexRecord MakeRecord(const RecordFields &f)
{
    archive::IndexRecord record;
    record.Raw = EncodeRecord(f);
    return record;
}

// Content and modification time, to show that reading changed neither.
struct FileSnapshot {
    Bytes content;
    struct timespec mtime {};
};

inline FileSnapshot Snapshot(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        Fail("stat " + path);
    return {ReadWholeFile(path), st.st_mtim};
}

// Passes when f throws ArchiveError with exactly the given text.
template <typename F>::testing::AssertionResult ThrowsArchiveError(F &&f, const std::string &text)
{
    try {
        f();
    } catch (const archive::ArchiveError &e) {
        if (text == e.what())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "ArchiveError \"" << e.what() << "\", expected \"" << text << "\"";
    } catch (const std::exception &e) {
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "no exception, expected \"" << text << "\"";
}

} // namespace archtest
