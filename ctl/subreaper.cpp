#include "ctl/subreaper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Sends SIGKILL to every child that the kernel lists for the calling thread;
// false when the list cannot be read. A listed child stays ours, alive or a
// zombie, until we reap it: its pid names no other process meanwhile.
bool kill_listed_children() noexcept
{
    const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list < 0)
        return false;
    // Pids separated by spaces, read in pieces: a number may span two of them.
    char piece[512];
    pid_t pid = 0;
    for (ssize_t got; (got = ::read(list, piece, sizeof piece)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        for (ssize_t i = 0; i < got; ++i) {
            if (piece[i] >= '0' && piece[i] <= '9') {
                pid = pid * 10 + (piece[i] - '0');
                continue;
            }
            if (pid > 0)
                ::kill(pid, SIGKILL);
            pid = 0;
        }
    }
    if (pid > 0)
        ::kill(pid, SIGKILL);
    ::close(list);
    return true;
}

} // namespace

void oc_become_subreaper() noexcept
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

bool oc_reap_ended_children(pid_t watched) noexcept
{
    bool ended = false;
    for (pid_t pid; (pid = ::waitpid(-1, nullptr, WNOHANG)) > 0;)
        ended = ended || pid == watched;
    return ended;
}

void oc_end_all_children() noexcept
{
    // A killed child hands its own children on to us as it ends: each round
    // reaches one generation further, and killed ones take a moment to end.
    const timespec pause {0, 5 * 1000 * 1000};
    while (kill_listed_children()) {
        pid_t reaped;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
        }
        if (reaped < 0)
            return;
        ::nanosleep(&pause, nullptr);
    }
}
