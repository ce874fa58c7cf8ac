#include "archive/ArchiveFile.h"

#include "archive/ArchiveError.h"
#include "archive/FrameRange.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace archive {
namespace {

// Data files pass 4 GiB; a 32-bit off_t would silently read the wrong bytes.
static_assert(sizeof(off_t) == 8, "archive reading needs 64-bit file offsets");

// Reads up to count bytes at offset; returns how many arrived before EOF or an error.
std::size_t readAt(int fd, std::uint8_t *dest, std::size_t count, std::int64_t offset, bool &failed)
{
    std::size_t done = 0;
    failed = false;
    while (done < count) {
        const ssize_t n = ::pread(fd, dest + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// False only when another holder has the file. NFS grants an exclusive lock
// only to writers (EBADF on a read-only descriptor); a shared lock still
// keeps out anyone asking for an exclusive one.
bool lockAgainstOthers(int fd)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
        return true;
    return errno != EWOULDBLOCK;
}

} // namespace

ArchiveFile::~ArchiveFile()
{
    close();
}

ArchiveFile::ArchiveFile(ArchiveFile &&other) noexcept : fd_(other.fd_), name_(std::move(other.name_))
{
    other.fd_ = -1;
}

ArchiveFile &ArchiveFile::operator=(ArchiveFile &&other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
    }
    return *this;
}

void ArchiveFile::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor releases the flock
    fd_ = -1;
}

std::int64_t ArchiveFile::size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return static_cast<std::int64_t>(st.st_size);
}

ArchiveFile OpenArchiveFile(const std::string &name)
{
    const std::string failure = "Cannot open file " + name;
    int fd = -1;
    do {
        // Non-blocking, so a FIFO without a writer fails below instead of hanging the window.
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ArchiveError(failure);
    ArchiveFile file(fd, name);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw ArchiveError(failure);
    if (!lockAgainstOthers(fd) || ::fcntl(fd, F_SETFL, O_RDONLY) != 0)
        throw ArchiveError(failure);
    return file;
}

std::int64_t RecordCount(const ArchiveFile &indexFile)
{
    return indexFile.size() / static_cast<std::int64_t>(kRecordSize);
}

void ReadIndexRecord(const ArchiveFile &indexFile, std::int64_t i, IndexRecord &record)
{
    if (i < 0 || i > std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(kRecordSize))
        return;
    std::array<std::uint8_t, kRecordSize> bytes{};
    bool failed = false;
    const std::size_t got =
        readAt(indexFile.fd(), bytes.data(), kRecordSize, i * static_cast<std::int64_t>(kRecordSize), failed);
    for (std::size_t k = 0; k < got; ++k)
        record.Raw[k] = bytes[k];
}

std::int64_t ReadIndexRecords(const ArchiveFile &indexFile, std::int64_t first, std::int64_t count,
                              std::uint8_t *dest)
{
    constexpr auto record = static_cast<std::int64_t>(kRecordSize);
    if (first < 0 || count <= 0 || first > std::numeric_limits<std::int64_t>::max() / record - count)
        return 0;
    bool failed = false;
    const std::size_t got =
        readAt(indexFile.fd(), dest, static_cast<std::size_t>(count * record), first * record, failed);
    return static_cast<std::int64_t>(got / kRecordSize);
}

std::int64_t ReadFileBytes(const ArchiveFile &file, std::int64_t offset, std::uint8_t *dest,
                           std::int64_t size)
{
    if (!file.isOpen() || offset < 0 || size < 0)
        return -1;
    bool failed = false;
    const std::size_t got = readAt(file.fd(), dest, static_cast<std::size_t>(size), offset, failed);
    return failed ? -1 : static_cast<std::int64_t>(got);
}

void ReadFrame(const ArchiveFile &dataFile, const IndexRecord &record, FrameBuffer &buffer)
{
    const FrameRange range = ResolveFrameRange(record, dataFile.size());
    buffer.resize(static_cast<std::size_t>(range.size));
    if (range.size == 0)
        return;
    bool failed = false;
    const std::size_t got = readAt(dataFile.fd(), buffer.data(), buffer.size(), range.offset, failed);
    if (failed || got != buffer.size())
        throw ArchiveError(kStreamReadError);
}

} // namespace archive
