/*
 * While an object lives, a caught signal sets a flag and puts a byte in a pipe. The constructor
 * readies flag and pipe before installing handlers, and the destructor undoes this in reverse.
 */
#include "export/CancelSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t caughtSignal = 0;
volatile std::sig_atomic_t wakeFd = -1;

extern "C" void CancelOnSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    caughtSignal = signal;
    if (wakeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n =
            ::write(wakeFd, &byte, 1); // non-blocking: a full pipe is awake already
    }
    errno = savedErrno;
}

} // namespace

CancelSignals::CancelSignals()
{
    caughtSignal = 0;
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        pipe_[0] = pipe_[1] = -1;
    // Set before the handlers go in, so the first signal finds the pipe.
    wakeFd = pipe_[1];
    struct sigaction cancel {};
    cancel.sa_handler = CancelOnSignal;
    sigemptyset(&cancel.sa_mask);
    // Interrupted system calls that can restart do so instead of failing with EINTR.
    cancel.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &cancel, &previous_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe_);
}

CancelSignals::~CancelSignals()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
    // Cleared before closing, so the handler cannot write to a reused descriptor number.
    wakeFd = -1;
    for (int fd : pipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

int CancelSignals::Caught()
{
    return caughtSignal;
}

const char *CancelSignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}
