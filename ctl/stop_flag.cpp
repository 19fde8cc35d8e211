/*
 * Turns chosen signals into a process-wide flag by placing a forwarding handler ahead of each one
 * that already has its own handler. The constructor saves each previous action by signal number
 * and installs raise_stop_flag, which sets the flag, then calls the saved handler. The destructor
 * puts the saved actions back, and raised reads the flag from any thread.
 */
#include "ctl/stop_flag.h"

#include <atomic>
#include <cerrno>

namespace {

// A signal's handler reaches the program only through what it writes here.
std::atomic<bool> stop_flag_up{false};
static_assert(std::atomic<bool>::is_always_lock_free);
struct sigaction handler_behind_flag[NSIG];

void raise_stop_flag(int signal, siginfo_t* info, void* context)
{
    // The chained handler may change errno, which the interrupted code must find unchanged.
    const int saved = errno;
    stop_flag_up.store(true);
    const struct sigaction& next = handler_behind_flag[signal];
    if (next.sa_flags & SA_SIGINFO)
        next.sa_sigaction(signal, info, context);
    else
        next.sa_handler(signal);
    errno = saved;
}

bool has_own_handler(const struct sigaction& action)
{
    // A default or ignored disposition has no handler to forward to, so such signals are left
    // alone.
    return (action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

} // namespace

oc_stop_flag_t::oc_stop_flag_t(std::initializer_list<int> signals)
{
    stop_flag_up.store(false);
    for (int signal : signals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0 || !has_own_handler(current))
            continue;
        handler_behind_flag[signal] = current;
        struct sigaction ahead = current;
        // Set so that raise_stop_flag receives info and context to pass on to a saved SA_SIGINFO
        // handler.
        ahead.sa_flags |= SA_SIGINFO;
        ahead.sa_sigaction = raise_stop_flag;
        if (::sigaction(signal, &ahead, nullptr) == 0)
            signals_.push_back(signal);
    }
}

oc_stop_flag_t::~oc_stop_flag_t()
{
    for (int signal : signals_)
        ::sigaction(signal, &handler_behind_flag[signal], nullptr);
}

bool oc_stop_flag_t::raised()
{
    return stop_flag_up.load();
}
