#include "core/SafeFileWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open descriptor that closes itself; closing also drops any flock taken on it.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int openForLockCheck(const QByteArray &path)
{
    // Non-blocking so a FIFO cannot hang the window; either access mode will do
    // for flock, and neither changes the file.
    for (int mode : {O_RDONLY, O_WRONLY}) {
        int fd = -1;
        do {
            fd = ::open(path.constData(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EACCES)
            return fd;
    }
    return -1;
}

} // namespace

QString CannotCreateFileText(const QString &fullName)
{
    return QStringLiteral("Cannot create file ") + fullName;
}

bool IsSameFile(const QString &path, int fd)
{
    struct stat named {};
    struct stat open {};
    if (fd < 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0 || ::fstat(fd, &open) != 0)
        return false;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void WriteWholeFile(const QString &fullName, std::span<const std::uint8_t> bytes,
                    std::span<const int> openFiles)
{
    const auto cannotCreate = [&fullName] {
        return FileWriteError(CannotCreateFileText(fullName).toStdString());
    };
    const QByteArray path = QFile::encodeName(fullName);

    struct stat target {};
    const bool exists = ::stat(path.constData(), &target) == 0;
    if (!exists && errno != ENOENT)
        throw cannotCreate(); // e.g. a folder on the way that is a file or cannot be searched
    if (exists) {
        if (!S_ISREG(target.st_mode))
            throw cannotCreate(); // renaming over a device or FIFO would destroy it
        for (int fd : openFiles) {
            if (IsSameFile(fullName, fd))
                throw cannotCreate();
        }
    }
    // Held until the new content is in place, so no other program takes the
    // file while it is being replaced.
    const Descriptor lock(exists ? openForLockCheck(path) : -1);
    if (lock.get() >= 0 && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
        throw cannotCreate();

    QSaveFile file(fullName);
    // The temporary file needs a folder the user may write. In one he may not,
    // an existing file he may write is written in place instead: no longer all
    // or nothing, but a short write is still reported below.
    const QByteArray folder = QFile::encodeName(QFileInfo(fullName).absolutePath());
    if (exists && ::access(path.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) != 0)
        file.setDirectWriteFallback(true);
    // Unbuffered: a buffered write reports success at once, and a flush that
    // stops short (a full disk) then goes unnoticed by commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw cannotCreate();
    const auto size = static_cast<qint64>(bytes.size());
    if (size > 0 && file.write(reinterpret_cast<const char *>(bytes.data()), size) != size) {
        file.cancelWriting();
        throw FileWriteError(kStreamWriteError);
    }
    if (!file.commit())
        throw FileWriteError(kStreamWriteError); // the temporary file is removed, the target untouched
}
