// OpenArchiveFile: read-only, exclusive opening, its one error text, and the
// release of the lock when the file is closed.
#include "archive/ArchiveFile.h"
#include "tests/archive/ArchiveTestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace archive;
using namespace archtest;

namespace {

std::string CannotOpen(const std::string &name)
{
    return "Cannot open file " + name;
}

// A separate open file description; flock on it conflicts with any other one.
class OtherOpen {
public:
    explicit OtherOpen(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            Fail("open " + path);
    }
    ~OtherOpen() { ::close(fd_); }
    OtherOpen(const OtherOpen &) = delete;
    OtherOpen &operator=(const OtherOpen &) = delete;

    bool tryLock(int kind) { return ::flock(fd_, kind | LOCK_NB) == 0; }
    void unlock() { ::flock(fd_, LOCK_UN); }

private:
    int fd_;
};

// True when nobody else holds a lock on the file: it can be taken, then is given back.
bool Lockable(const std::string &path)
{
    OtherOpen other(path);
    return other.tryLock(LOCK_EX);
}

TEST(OpenArchiveFileTest, OpensAnExistingFileReadOnlyAndCloseOnExec)
{
    TempDir dir;
    const std::string path = dir.file("a.dat");
    WriteFile(path, Pattern(10));
    const ArchiveFile file = OpenArchiveFile(path);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.name(), path);
    EXPECT_EQ(::fcntl(file.fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(OpenArchiveFileTest, NamesThatAreNoOpenableFileFail)
{
    TempDir dir;
    WriteFile(dir.file("plain"), Pattern(10));
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0); // with no writer, a blocking open would hang
    const std::string cases[] = {
        dir.file("missing.dat"), dir.file("no-such-folder/a.IND"),
        dir.file("folder"),
        dir.file("plain/a.dat"), // a file used as a folder
        dir.file("pipe"),        "",
    };
    for (const std::string &name : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ThrowsArchiveError([&] { OpenArchiveFile(name); }, CannotOpen(name)));
    }
}

TEST(OpenArchiveFileTest, FileWithoutReadPermissionFails)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the CTest entry archive_tests_unprivileged runs this as nobody";
    TempDir dir;
    const std::string path = dir.file("secret.dat");
    WriteFile(path, Pattern(10));
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    EXPECT_TRUE(ThrowsArchiveError([&] { OpenArchiveFile(path); }, CannotOpen(path)));
}

// Any lock held elsewhere, shared or exclusive, keeps the viewer out; once it is
// released the file opens.
TEST(OpenArchiveFileTest, FileLockedThroughAnotherOpenFails)
{
    TempDir dir;
    const std::string path = dir.file("a.IND");
    WriteFile(path, Pattern(51));
    for (int kind : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(kind == LOCK_EX ? "exclusive" : "shared");
        OtherOpen other(path);
        ASSERT_TRUE(other.tryLock(kind));
        EXPECT_TRUE(ThrowsArchiveError([&] { OpenArchiveFile(path); }, CannotOpen(path)));
        other.unlock();
        EXPECT_NO_THROW(OpenArchiveFile(path));
    }
}

// Picking the same file twice (say, as both data and index) must fail the second time.
TEST(OpenArchiveFileTest, FileAlreadyOpenedByTheViewerFails)
{
    TempDir dir;
    const std::string path = dir.file("a.dat");
    WriteFile(path, Pattern(10));
    const ArchiveFile first = OpenArchiveFile(path);
    EXPECT_TRUE(ThrowsArchiveError([&] { OpenArchiveFile(path); }, CannotOpen(path)));
}

TEST(OpenArchiveFileTest, FileLockedByAnotherProcessFails)
{
    TempDir dir;
    const std::string path = dir.file("a.dat");
    WriteFile(path, Pattern(10));
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDONLY);
        const char status = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'L' : 'F';
        ssize_t n = ::write(ready[1], &status, 1);
        char wait = 0;
        if (n == 1)
            n = ::read(release[0], &wait, 1); // returns when the parent writes or closes
        ::_exit(status == 'L' && n >= 0 ? 0 : 1);
    }
    ::close(ready[1]);
    ::close(release[0]);

    char status = 0;
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    EXPECT_EQ(status, 'L');
    EXPECT_TRUE(ThrowsArchiveError([&] { OpenArchiveFile(path); }, CannotOpen(path)));

    ::close(release[1]); // lets the child end, which drops its lock
    ::close(ready[0]);
    int exitStatus = 0;
    ASSERT_EQ(::waitpid(child, &exitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0);
    EXPECT_NO_THROW(OpenArchiveFile(path));
}

// Each way an ArchiveFile can let go of its file must release the lock, and only then.
TEST(OpenArchiveFileTest, LockIsHeldUntilTheFileIsLetGo)
{
    struct Case {
        const char *name;
        std::function<void(ArchiveFile &, const std::string &other)> letGo;
    };
    const Case cases[] = {
        {"close", [](ArchiveFile &f, const std::string &) { f.close(); }},
        {"destroyed", [](ArchiveFile &f, const std::string &) { ArchiveFile gone = std::move(f); }},
        {"replaced", [](ArchiveFile &f, const std::string &other) { f = OpenArchiveFile(other); }},
        {"replaced by a closed file", [](ArchiveFile &f, const std::string &) { f = ArchiveFile(); }},
    };
    TempDir dir;
    const std::string path = dir.file("a.dat");
    const std::string otherPath = dir.file("b.dat");
    WriteFile(path, Pattern(10));
    WriteFile(otherPath, Pattern(10));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFile file = OpenArchiveFile(path);
        ASSERT_FALSE(Lockable(path));

        // Moving the file elsewhere and back must not release it on the way.
        ArchiveFile moved = std::move(file);
        file = std::move(moved);
        moved.close();
        ASSERT_FALSE(Lockable(path));

        c.letGo(file, otherPath);
        EXPECT_TRUE(Lockable(path));
        EXPECT_FALSE(file.isOpen() && file.name() == path);
    }
}

TEST(OpenArchiveFileTest, DestructorReleasesTheLock)
{
    TempDir dir;
    const std::string path = dir.file("a.IND");
    WriteFile(path, Pattern(51));
    {
        const ArchiveFile file = OpenArchiveFile(path);
        ASSERT_FALSE(Lockable(path));
    }
    EXPECT_TRUE(Lockable(path));
}

} // namespace
