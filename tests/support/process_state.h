#pragma once
// What a test may change in its own process and must put back before it
// ends, since the tests of a program share one process and every process they
// start inherits it: signal dispositions and the signal mask, the working
// directory, the environment, the umask and the resource limits.

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

class process_state_t {
public:
    // The state now; the signal mask is the calling thread's.
    static process_state_t now();

    // One line for each thing that differs from `before` ("SIGPIPE: ignored,
    // was default"); empty when nothing does.
    std::vector<std::string> changes_from(const process_state_t& before) const;

    // Puts this state back (the signal mask on the calling thread).
    void restore() const;

private:
    std::array<std::optional<struct sigaction>, NSIG> actions_{};
    sigset_t mask_{};
    std::string directory_;
    std::map<std::string, std::string> environment_;
    mode_t umask_ = 0;
    std::array<rlimit, RLIM_NLIMITS> limits_{};
};

// Gives every ignored signal its default action and blocks none: the state in
// which a program expects to start (an ignored signal and the mask outlive
// exec). Safe between fork and exec.
void default_signal_state();

// "SIGTSTP", or "signal 32" for a signal without a name.
std::string signal_name(int signal);
