#pragma once
// Files an export writes: each one under a temporary name in its final folder,
// removed again unless the export completes, and never an archive file.
#include "core/SafeFileWrite.h"
#include "export/Sha256.h"

#include <QString>

#include <csignal>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

// Writes every byte or throws FileWriteError("Stream write error").
void WriteAll(int fd, const void *data, std::size_t size);

// Throws FileWriteError("Cannot create file <path>") when path exists and is
// not a regular file, or is one of the open archive files (device and inode).
void RefuseUnsafeTarget(const QString &path, std::span<const int> archiveFiles);

// The digest of the whole file behind fd, read from its start.
Sha256Digest HashOpenFile(int fd, Sha256 &hasher);

// Syncs the folder that holds path, so a rename in it lasts. Throws
// FileWriteError("Stream write error").
void SyncFolderOf(const QString &path);

// Which of a pair's two names may be replaced when a file is there.
struct Replacing {
    bool video = false;
    bool manifest = false;
};

// A file stands under a name that was not to be replaced.
class OutputExists : public FileWriteError {
public:
    explicit OutputExists(const QString &name);
    const QString &Name() const { return name_; }

private:
    QString name_;
};

// Where a file system cannot swap two files in one step, an existing file is
// never replaced: this says so, naming it.
QString CannotReplaceHereText(const QString &name);

// The renames of a commit go through this function (renameat2, or rename
// for flags 0); a test may stand in for the file system. nullptr restores
// the real one. Returns the one before.
using RenameFunction = int (*)(const char *from, const char *to, unsigned int flags);
RenameFunction SetRenameForTesting(RenameFunction rename);

class OutputFile;
void CommitPair(OutputFile &video, const QString &videoName, OutputFile &manifest,
                const QString &manifestName, Replacing replace);

// A new file, written with a buffer of its own, removed on destruction unless kept.
class OutputFile {
public:
    // A new file ".<final name>.XXXXXX" in finalName's folder, private to the
    // user until it is committed. Throws FileWriteError("Cannot create file <finalName>").
    static OutputFile TemporaryBeside(const QString &finalName);
    // path itself, which must not exist yet; errors name errorName.
    static OutputFile CreateNew(const QString &path, const QString &errorName);

    OutputFile(OutputFile &&other) noexcept;
    OutputFile &operator=(OutputFile &&other) = delete;
    OutputFile(const OutputFile &) = delete;
    ~OutputFile();

    void Write(const void *data, std::size_t size);
    void Write(const std::string &text) { Write(text.data(), text.size()); }
    // Sends the buffer to the file (before the descriptor is used directly).
    void Flush();
    // Flushes and closes; the file stays until the object is destroyed, unless kept.
    void Close();
    // Flushes, gives the file the permissions the user's umask gives new
    // files, syncs it to the disk and closes it: ready to be renamed into place.
    void Finish();
    int Fd() const { return fd_; }
    const QString &Path() const { return path_; }
    // The file is no longer removed by the destructor.
    void Keep() { keep_ = true; }

private:
    friend void CommitPair(OutputFile &, const QString &, OutputFile &, const QString &, Replacing);
    OutputFile(int fd, QString path);
    int fd_ = -1;
    QString path_;
    std::vector<char> buffer_;
    bool keep_ = false;
};

// Puts a video and its manifest in place together: until both are there, an
// earlier pair under their names stays as it was. An existing file under a
// name not to be replaced is never replaced (OutputExists); where the file
// system cannot swap, none is (CannotReplaceHereText). Both files must have
// been finished. Throws FileWriteError.
void CommitPair(OutputFile &video, const QString &videoName, OutputFile &manifest,
                const QString &manifestName, Replacing replace);

// A new folder ".<final name>.XXXXXX" beside finalName, private to the user
// (0700) while it is written, renamed to finalName once complete, or removed
// with everything made in it. It remembers nothing per file.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const QString &finalName);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    // A new file in the folder; its removal is the folder's.
    OutputFile NewFile(const QString &fileName);
    const QString &Path() const { return path_; }
    // Syncs what was written to the disk (Commit does, unless done before).
    void Sync();
    // Syncs what was written, gives the folder the permissions the user's
    // umask gives, renames it to finalName, which must not exist, and keeps it.
    void Commit();

private:
    QString path_;
    QString finalName_;
    int fd_ = -1; // the folder itself, to sync and empty it
    bool keep_ = false;
    bool synced_ = false;
};

// While alive, exceeding the file size limit makes writes fail (EFBIG)
// instead of killing the process, so the error is reported and cleaned up.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored();
    ~FileSizeSignalIgnored();
    FileSizeSignalIgnored(const FileSizeSignalIgnored &) = delete;
    FileSizeSignalIgnored &operator=(const FileSizeSignalIgnored &) = delete;

private:
    struct sigaction previous_ {};
};
