#include "testing/CoreTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace testsupport {

void PrepareProcess()
{
    // Qt takes the system locale's formats from these variables on Unix; the
    // character type stays UTF-8 whether or not ru_RU is installed.
    qunsetenv("LC_ALL");
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_CTYPE", "C.UTF-8");
    qputenv("LC_TIME", "ru_RU.UTF-8");
}

TempArchive::TempArchive(const samplegen::ArchiveOptions &options, const QString &baseName)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory: ") + dir_.errorString();
        return;
    }
    datPath_ = dir_.filePath(baseName + QStringLiteral(".dat"));
    indPath_ = dir_.filePath(baseName + QStringLiteral(".IND"));
    try {
        records_ = samplegen::WriteArchive(QFile::encodeName(datPath_).toStdString(),
                                           QFile::encodeName(indPath_).toStdString(), options);
    } catch (const std::exception &e) {
        error_ = QStringLiteral("cannot write the archive: ") + QString::fromLocal8Bit(e.what());
    }
}

bool TempArchive::rewriteIndex(const std::vector<samplegen::ArchiveRecord> &records)
{
    QByteArray bytes;
    for (const samplegen::ArchiveRecord &record : records) {
        const auto image = samplegen::EncodeIndexRecord(record);
        bytes.append(reinterpret_cast<const char *>(image.data()), static_cast<qsizetype>(image.size()));
    }
    if (!WriteBytes(indPath_, bytes)) {
        error_ = QStringLiteral("cannot rewrite ") + indPath_;
        return false;
    }
    records_ = records;
    return true;
}

bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

FileLock::FileLock(const QString &path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool IsLockedElsewhere(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd); // also drops our lock if we got one
    return locked;
}

samplegen::ArchiveOptions SmallArchive(int frames)
{
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = 64;
    options.height = 48;
    return options;
}

ProgramRun RunWithoutDisplay(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace testsupport
