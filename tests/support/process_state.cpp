/*
 * Snapshots the per-process state that a test may change: signal dispositions, the thread's signal
 * mask, working directory, environment, umask and resource limits. now() takes a snapshot,
 * changes_from() compares two snapshots and turns each difference into a readable line, and
 * restore() writes a snapshot back, taking a fresh one to see which variables to drop or reset.
 */
#include "tests/support/process_state.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Indexed by RLIMIT_*, as Linux numbers them.
const char* const limit_names[] = {"CPU",  "FSIZE",  "DATA",  "STACK",      "CORE",     "RSS",  "NPROC",  "NOFILE",
                                   "MEMLOCK", "AS", "LOCKS", "SIGPENDING", "MSGQUEUE", "NICE", "RTPRIO", "RTTIME"};
// The table is indexed by resource number in every loop, so its order must follow the kernel's
// RLIMIT_ numbering; a differing count fails the build.
static_assert(std::size(limit_names) == RLIM_NLIMITS);

// Any handler function reads as "handled", so two different handlers give the same word.
std::string disposition(const struct sigaction& action)
{
    if (action.sa_handler == SIG_DFL)
        return "default";
    if (action.sa_handler == SIG_IGN)
        return "ignored";
    return "handled";
}

// Default and ignored are whole as they are; a handler is itself with its flags.
bool same_action(const struct sigaction& a, const struct sigaction& b)
{
    if (a.sa_handler == SIG_DFL || a.sa_handler == SIG_IGN || b.sa_handler == SIG_DFL || b.sa_handler == SIG_IGN)
        return a.sa_handler == b.sa_handler;
    // E.g. SIG_IGN with SA_RESTART and SIG_IGN without it count as the same action.
    return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

std::string octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// Read from /proc, because umask() can only be read by setting it, which would change the state
// for a moment.
mode_t current_umask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The value after the tab is octal, hence base 8; strtoul skips the leading whitespace.
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0;
}

}  // namespace

process_state_t process_state_t::now()
{
    process_state_t state;
    // SIGKILL and SIGSTOP stay empty in actions_, as does any signal whose query fails;
    // changes_from() and restore() skip empty slots.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (signal != SIGKILL && signal != SIGSTOP && ::sigaction(signal, nullptr, &action) == 0)
            state.actions_[signal] = action;
    }
    ::pthread_sigmask(SIG_BLOCK, nullptr, &state.mask_);
    std::error_code error;
    state.directory_ = std::filesystem::current_path(error).string();
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::size_t equals = entry.find('=');
        // A variable without '=' is kept under its whole text with an empty value; a repeated name
        // keeps its first value, since emplace does not overwrite.
        state.environment_.emplace(entry.substr(0, equals), equals == std::string::npos ? "" : entry.substr(equals + 1));
    }
    state.umask_ = current_umask();
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource)
        ::getrlimit(static_cast<__rlimit_resource_t>(resource), &state.limits_[resource]);
    return state;
}

std::vector<std::string> process_state_t::changes_from(const process_state_t& before) const
{
    std::vector<std::string> changes;
    for (int signal = 1; signal < NSIG; ++signal) {
        const auto& was = before.actions_[signal];
        const auto& is = actions_[signal];
        // A signal present in only one snapshot is not compared.
        if (was && is && !same_action(*was, *is))
            changes.push_back(signal_name(signal) + ": " + disposition(*is) + ", was " + disposition(*was));
        if (sigismember(&mask_, signal) != sigismember(&before.mask_, signal))
            changes.push_back(signal_name(signal) + (sigismember(&mask_, signal) ? ": blocked" : ": unblocked"));
    }
    if (directory_ != before.directory_)
        changes.push_back("working directory: " + directory_ + ", was " + before.directory_);
    for (const auto& [name, value] : environment_) {
        const auto was = before.environment_.find(name);
        if (was == before.environment_.end())
            changes.push_back("environment: " + name + " set");
        else if (was->second != value)
            changes.push_back("environment: " + name + " changed");
    }
    for (const auto& [name, value] : before.environment_) {
        if (!environment_.contains(name))
            changes.push_back("environment: " + name + " removed");
    }
    if (umask_ != before.umask_)
        changes.push_back("umask: " + octal(umask_) + ", was " + octal(before.umask_));
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        const rlimit& was = before.limits_[resource];
        const rlimit& is = limits_[resource];
        if (was.rlim_cur != is.rlim_cur || was.rlim_max != is.rlim_max)
            changes.push_back(std::string("resource limit ") + limit_names[resource] + " changed");
    }
    return changes;
}

void process_state_t::restore() const
{
    // Actions go back before the mask, so a pending signal that the mask unblocks meets its
    // restored disposition.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (actions_[signal])
            ::sigaction(signal, &*actions_[signal], nullptr);
    }
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    std::error_code error;
    std::filesystem::current_path(directory_, error);
    // The fresh snapshot shows which variables to unset and which to set; unchanged ones are left
    // alone.
    const process_state_t now = process_state_t::now();
    for (const auto& [name, value] : now.environment_) {
        if (!environment_.contains(name))
            ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : environment_) {
        const auto is = now.environment_.find(name);
        if (is == now.environment_.end() || is->second != value)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ::umask(umask_);
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource)
        ::setrlimit(static_cast<__rlimit_resource_t>(resource), &limits_[resource]);
}

std::string signal_name(int signal)
{
    // sigabbrev_np gives the name without "SIG", or null for a number without one, e.g. 32 gives
    // "signal 32".
    const char* abbreviation = ::sigabbrev_np(signal);
    return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

void default_signal_state()
{
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        // Only ignored signals are reset: a handler is replaced by the default on exec anyway, and
        // stays in place in this process.
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
