#pragma once
// What the tests of every layer share, with no window in it: temporary
// archives, file locks, and the process set-up of a test program.
#include "tools/SampleArchive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace testsupport {

// The application name the test main sets: the caption every error box must carry.
inline const QString kTestApplicationTitle = QStringLiteral("Datview");

// Call before QApplication exists. Fixes the regional formats the window reads
// from the system to Russian (short date dd.MM.yyyy, 24-hour clock), so time
// labels are the same on every machine.
void PrepareProcess();

// A new temporary directory holding a generated archive pair <baseName>.dat and
// <baseName>.IND. Removed with the object.
class TempArchive {
public:
    explicit TempArchive(const samplegen::ArchiveOptions &options = {},
                         const QString &baseName = QStringLiteral("sample"));

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; } // why the archive could not be written
    QString dir() const { return dir_.path(); }
    QString path(const QString &fileName) const { return dir_.filePath(fileName); }
    QString datPath() const { return datPath_; }
    QString indPath() const { return indPath_; }
    // The records as written (or as last rewritten).
    const std::vector<samplegen::ArchiveRecord> &records() const { return records_; }

    // Rewrites the index file from these records, e.g. after changing a field
    // of one. Returns false (and sets error()) when the file cannot be written.
    bool rewriteIndex(const std::vector<samplegen::ArchiveRecord> &records);

private:
    QTemporaryDir dir_;
    QString datPath_;
    QString indPath_;
    std::vector<samplegen::ArchiveRecord> records_;
    QString error_;
};

// Writes a file of exactly these bytes (creating or replacing it).
bool WriteBytes(const QString &path, const QByteArray &bytes);

// Holds an exclusive lock on a file through an open file description of its
// own, as another program holding the file open would. Released with the object.
class FileLock {
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when some other open file description holds a lock on the file (the
// viewer keeps its archive files locked while they are open).
bool IsLockedElsewhere(const QString &path);

// A small archive of 64x48 frames, quick to write and to decode.
samplegen::ArchiveOptions SmallArchive(int frames);

// How a program run by RunWithoutDisplay ended; exitCode -1 when it did not end within a minute.
struct ProgramRun {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Runs a program in a folder with no display at all (no DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM) and UTF-8 text, as the command line is used from a plain terminal.
ProgramRun RunWithoutDisplay(const QString &program, const QStringList &arguments, const QString &folder);

} // namespace testsupport

// The main of a test that needs no window but reads the regional formats:
// PrepareProcess, QCoreApplication named kTestApplicationTitle, run.
#define DATVIEW_GUILESS_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        testsupport::PrepareProcess();                                                                       \
        QCoreApplication app(argc, argv);                                                                    \
        QCoreApplication::setApplicationName(testsupport::kTestApplicationTitle);                            \
        TestObject test;                                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
