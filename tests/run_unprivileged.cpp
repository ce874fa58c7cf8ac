// run_unprivileged COMMAND [ARG...]
// Runs a test case that needs an ordinary user (permission bits do not stop
// root). Run as root, it drops to the user "nobody" in a child process and runs
// the command there; run as anyone else, it runs the command as it is. Exits
// with the command's status, or 77 (counted as skipped) when no unprivileged
// user can run the command, for example because its folder is closed to others.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSkipped = 77;

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fputs("usage: run_unprivileged COMMAND [ARG...]\n", stderr);
        return 2;
    }
    if (::geteuid() != 0) {
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "run_unprivileged: cannot run %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const passwd *nobody = ::getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        std::fputs("run_unprivileged: there is no user nobody; skipped\n", stderr);
        return kSkipped;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("run_unprivileged: fork");
        return 1;
    }
    if (child == 0) {
        // Groups first, then the group, then the user: after setuid the others can no longer change.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::getuid() == 0) {
            std::perror("run_unprivileged: cannot drop to nobody");
            ::_exit(1);
        }
        setenv("HOME", "/tmp", 1);
        unsetenv("XDG_RUNTIME_DIR");
        ::execv(argv[1], argv + 1);
        const int error = errno;
        std::fprintf(stderr, "run_unprivileged: nobody cannot run %s: %s; skipped\n", argv[1],
                     std::strerror(error));
        ::_exit(error == EACCES || error == EPERM ? kSkipped : 1);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            std::perror("run_unprivileged: waitpid");
            return 1;
        }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "run_unprivileged: the command ended by signal %d\n", WTERMSIG(status));
    return 1;
}
