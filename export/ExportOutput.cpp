#include "export/ExportOutput.h"

#include "core/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;

FileWriteError CannotCreate(const QString &name)
{
    return FileWriteError(CannotCreateFileText(name).toStdString());
}

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// ".<name>.XXXXXX" in the folder of finalName: hidden, and on the same file
// system, so the last rename is atomic.
QByteArray TemporaryTemplate(const QString &finalName)
{
    const QFileInfo info(finalName);
    return Encoded(info.dir().filePath(u'.' + info.fileName() + QStringLiteral(".XXXXXX")));
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

void WriteAll(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileWriteError(kStreamWriteError);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void RefuseUnsafeTarget(const QString &path, std::span<const int> archiveFiles)
{
    struct stat st {};
    if (::stat(Encoded(path).constData(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw CannotCreate(path);
    }
    if (!S_ISREG(st.st_mode))
        throw CannotCreate(path);
    for (int fd : archiveFiles) {
        if (IsSameFile(path, fd))
            throw CannotCreate(path);
    }
}

Sha256Digest HashOpenFile(int fd, Sha256 &hasher)
{
    std::vector<char> block(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileWriteError(kStreamWriteError);
        if (n == 0)
            break;
        hasher.Update(block.data(), static_cast<std::size_t>(n));
        at += n;
    }
    return hasher.Finish();
}

OutputFile::OutputFile(int fd, QString path) : fd_(fd), path_(std::move(path))
{
    buffer_.reserve(kBufferSize);
}

OutputFile::OutputFile(OutputFile &&other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), buffer_(std::move(other.buffer_)), keep_(other.keep_)
{
    other.fd_ = -1;
    other.keep_ = true;
}

OutputFile OutputFile::TemporaryBeside(const QString &finalName)
{
    QByteArray name = TemporaryTemplate(finalName);
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw CannotCreate(finalName);
    ::fchmod(fd, 0666 & ~CurrentUmask()); // mkostemp gives 0600; the finished file is like any new file
    return OutputFile(fd, QFile::decodeName(name));
}

OutputFile OutputFile::CreateNew(const QString &path, const QString &errorName)
{
    int fd = -1;
    do {
        fd = ::open(Encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw CannotCreate(errorName);
    return OutputFile(fd, path);
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!keep_ && !path_.isEmpty())
        ::unlink(Encoded(path_).constData());
}

void OutputFile::Write(const void *data, std::size_t size)
{
    if (buffer_.size() + size > kBufferSize)
        Flush();
    if (size >= kBufferSize) {
        WriteAll(fd_, data, size);
        return;
    }
    const auto *bytes = static_cast<const char *>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputFile::Flush()
{
    if (!buffer_.empty()) {
        WriteAll(fd_, buffer_.data(), buffer_.size());
        buffer_.clear();
    }
}

void OutputFile::Close()
{
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        throw FileWriteError(kStreamWriteError); // a delayed write error (NFS, quota) shows here
}

void OutputFile::CommitAs(const QString &finalName)
{
    Close();
    if (::rename(Encoded(path_).constData(), Encoded(finalName).constData()) != 0)
        throw CannotCreate(finalName);
    path_ = finalName;
    keep_ = true;
}

TemporaryFolder::TemporaryFolder(const QString &finalName) : finalName_(finalName)
{
    QByteArray name = TemporaryTemplate(finalName);
    if (::mkdtemp(name.data()) == nullptr)
        throw CannotCreate(finalName);
    path_ = QFile::decodeName(name);
    ::chmod(name.constData(), 0777 & ~CurrentUmask()); // mkdtemp gives 0700
}

TemporaryFolder::~TemporaryFolder()
{
    if (keep_)
        return;
    for (const QString &file : files_)
        ::unlink(Encoded(file).constData());
    ::rmdir(Encoded(path_).constData());
}

OutputFile TemporaryFolder::NewFile(const QString &fileName)
{
    const QString path = QDir(path_).filePath(fileName);
    OutputFile file = OutputFile::CreateNew(path, QDir(finalName_).filePath(fileName));
    file.Keep(); // the folder removes it
    files_.push_back(path);
    return file;
}

void TemporaryFolder::Commit()
{
    // Never over an existing folder: rename() would replace an empty one.
    if (::renameat2(AT_FDCWD, Encoded(path_).constData(), AT_FDCWD, Encoded(finalName_).constData(),
                    RENAME_NOREPLACE) != 0)
        throw CannotCreate(finalName_);
    keep_ = true;
}

FileSizeSignalIgnored::FileSizeSignalIgnored()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored()
{
    ::sigaction(SIGXFSZ, &previous_, nullptr);
}
