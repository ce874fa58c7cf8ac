#pragma once
// SIGINT, SIGTERM and SIGHUP as a request to cancel, for the command line and
// the window alike. The handler only records the signal and writes a byte to
// a pipe; whoever runs the export reads the flag, or watches the pipe from an
// event loop (QSocketNotifier). Nothing else happens inside the handler.
#include <array>
#include <csignal>

// One alive at a time (an export or a check runs alone).
class CancelSignals {
public:
    // Installs the handler (and ignores SIGPIPE, so a closed pipe fails a
    // write instead of killing the process); forgets any signal caught before.
    CancelSignals();
    // Puts the earlier dispositions back.
    ~CancelSignals();
    CancelSignals(const CancelSignals &) = delete;
    CancelSignals &operator=(const CancelSignals &) = delete;

    // The signal caught while one is alive, 0 for none.
    static int Caught();
    // Readable once a signal has been caught; -1 when no pipe could be made
    // (the flag still works).
    int WakeFd() const { return pipe_[0]; }

private:
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
    std::array<struct sigaction, 3> previous_{};
    struct sigaction previousPipe_ {};
    int pipe_[2] = {-1, -1};
};

// "SIGINT", "SIGTERM", "SIGHUP" or "signal".
const char *CancelSignalName(int signal);
