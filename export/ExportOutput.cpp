#include "export/ExportOutput.h"

#include "core/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

int RealRename(const char *from, const char *to, unsigned int flags)
{
    return flags == 0 ? ::rename(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

RenameFunction renameFunction = RealRename;

int Rename(const QString &from, const QString &to, unsigned int flags)
{
    return renameFunction(Encoded(from).constData(), Encoded(to).constData(), flags);
}

// How a file was put in place, so it can be undone.
enum class Placed { Created, Exchanged };

// Renames temporary to finalName. An existing file is swapped with it in one
// step, so the old one is kept under the temporary name until the whole
// commit has succeeded; where the file system cannot swap, it is not replaced.
Placed Place(const QString &temporary, const QString &finalName, bool replace)
{
    if (Rename(temporary, finalName, RENAME_NOREPLACE) == 0)
        return Placed::Created;
    if (errno == EEXIST) {
        if (!replace)
            throw OutputExists(finalName);
        if (Rename(temporary, finalName, RENAME_EXCHANGE) == 0)
            return Placed::Exchanged;
        if (errno == EINVAL || errno == ENOSYS)
            throw FileWriteError(CannotReplaceHereText(finalName).toStdString());
        throw CannotCreate(finalName);
    }
    if (errno != EINVAL && errno != ENOSYS)
        throw CannotCreate(finalName);
    // A file system without these renames: a new file by a plain rename,
    // never one over an existing file, which could not be undone.
    struct stat st {};
    if (::lstat(Encoded(finalName).constData(), &st) == 0) {
        if (!replace)
            throw OutputExists(finalName);
        throw FileWriteError(CannotReplaceHereText(finalName).toStdString());
    }
    if (Rename(temporary, finalName, 0) != 0)
        throw CannotCreate(finalName);
    return Placed::Created;
}

void Undo(Placed placed, const QString &temporary, const QString &finalName)
{
    if (placed == Placed::Created)
        ::unlink(Encoded(finalName).constData());
    else
        Rename(temporary, finalName, RENAME_EXCHANGE); // the old file back under its name
}

void SyncFd(int fd)
{
    if (::fsync(fd) != 0 && errno != EINVAL) // EINVAL: a file system that cannot sync
        throw FileWriteError(kStreamWriteError);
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
    // Not zero-filled: a folder's check hashes one small file per frame, and
    // clearing a mebibyte for each cost more than reading and hashing it.
    constexpr std::size_t kBlock = 1 << 20;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, block.get(), kBlock, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileWriteError(kStreamWriteError);
        if (n == 0)
            break;
        hasher.Update(block.get(), static_cast<std::size_t>(n));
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
    const int fd = ::mkostemp(name.data(), O_CLOEXEC); // 0600 until Finish
    if (fd < 0)
        throw CannotCreate(finalName);
    return OutputFile(fd, QFile::decodeName(name));
}

OutputFile OutputFile::CreateNew(const QString &path, const QString &errorName)
{
    int fd = -1;
    do {
        // Read as well: a file's hash is taken from it through this descriptor.
        fd = ::open(Encoded(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

void OutputFile::Finish()
{
    Flush();
    if (::fchmod(fd_, 0666 & ~CurrentUmask()) != 0) // the finished file is like any new file
        throw FileWriteError(kStreamWriteError);
    SyncFd(fd_); // never an empty or short file under its final name after a power loss
    Close();
}

void SyncFolderOf(const QString &path)
{
    const int fd =
        ::open(Encoded(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileWriteError(kStreamWriteError);
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    if (!synced)
        throw FileWriteError(kStreamWriteError);
}

RenameFunction SetRenameForTesting(RenameFunction rename)
{
    const RenameFunction previous = renameFunction;
    renameFunction = rename != nullptr ? rename : RealRename;
    return previous;
}

QString CannotReplaceHereText(const QString &name)
{
    return QStringLiteral("Нельзя заменить %1: эта файловая система не умеет подменять файл одним шагом, "
                          "и при сбое старый файл пропал бы без возврата. Ничего не заменено; "
                          "выберите другое имя или удалите старые файлы.")
        .arg(QDir::toNativeSeparators(name));
}

OutputExists::OutputExists(const QString &name)
    : FileWriteError(CannotCreateFileText(name).toStdString()), name_(name)
{
}

void CommitPair(OutputFile &video, const QString &videoName, OutputFile &manifest,
                const QString &manifestName, Replacing replace)
{
    const Placed first = Place(video.path_, videoName, replace.video);
    Placed second = Placed::Created;
    try {
        second = Place(manifest.path_, manifestName, replace.manifest);
    } catch (...) {
        Undo(first, video.path_, videoName); // never a new video beside the old manifest
        throw;
    }
    // The temporary names now hold the replaced files, if any: the destructors remove them.
    if (first != Placed::Exchanged)
        video.path_.clear();
    if (second != Placed::Exchanged)
        manifest.path_.clear();
    SyncFolderOf(videoName);
}

TemporaryFolder::TemporaryFolder(const QString &finalName) : finalName_(finalName)
{
    QByteArray name = TemporaryTemplate(finalName);
    if (::mkdtemp(name.data()) == nullptr) // 0700: no one else looks in while it is written
        throw CannotCreate(finalName);
    path_ = QFile::decodeName(name);
    fd_ = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        ::rmdir(name.constData());
        throw CannotCreate(finalName);
    }
}

TemporaryFolder::~TemporaryFolder()
{
    if (!keep_) {
        // Everything in it is ours: it was private and new.
        const int listing = ::dup(fd_);
        if (DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
            ::rewinddir(dir);
            while (const dirent *entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    ::unlinkat(fd_, entry->d_name, 0);
            }
            ::closedir(dir);
        } else if (listing >= 0) {
            ::close(listing);
        }
        ::rmdir(Encoded(path_).constData());
    }
    ::close(fd_);
}

OutputFile TemporaryFolder::NewFile(const QString &fileName)
{
    const QString path = QDir(path_).filePath(fileName);
    OutputFile file = OutputFile::CreateNew(path, QDir(finalName_).filePath(fileName));
    file.Keep(); // the folder removes it
    return file;
}

void TemporaryFolder::Sync()
{
    // One sync of the file system for all the files: a sync per file would cost more than the copying.
    if (::syncfs(fd_) != 0)
        throw FileWriteError(kStreamWriteError);
    synced_ = true;
}

void TemporaryFolder::Commit()
{
    if (!synced_)
        Sync();
    if (::fchmod(fd_, 0777 & ~CurrentUmask()) != 0)
        throw FileWriteError(kStreamWriteError);
    // Never over an existing folder: rename() would replace an empty one.
    if (Rename(path_, finalName_, RENAME_NOREPLACE) != 0) {
        ::fchmod(fd_, 0700);
        throw CannotCreate(finalName_);
    }
    keep_ = true;
    SyncFolderOf(finalName_);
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
