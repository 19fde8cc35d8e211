/*
 * Watches the tool's system calls through syscall_stops_t and picks out one step of its change of
 * a file, either to fail it with an error or to run an action at its entry. On each stop, at_call
 * records two descriptors at call exits: the replacement created beside the file, and the original
 * reopened for the comparison. It also counts the comparison's reads at call entries, and is_step
 * matches the chosen step against these descriptors and the file's name. Once the step is met,
 * tracing ends after the failed call's exit, at the action's entry, or, when later reads are
 * counted, at the comparison's close.
 */
#include "cure_step.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

cure_step_t::cure_step_t(step_t step, std::string name, int error, std::function<void()> instead)
    : step_(step), name_(std::move(name)), error_(error), instead_(std::move(instead))
{
}

void cure_step_t::hold(pid_t tool, std::atomic<bool>& traced, bool count_later_reads)
{
    count_later_reads_ = count_later_reads;
    syscall_stops_t stops(tool, {SYS_openat, SYS_write, SYS_fchown, SYS_fchmod, SYS_renameat2, SYS_pread64, SYS_close},
                          [this](syscall_stops_t::stop_t& stop) { return at_call(stop); });
    traced = true;
}

bool cure_step_t::at_call(syscall_stops_t::stop_t& stop)
{
    if (done_ && count_later_reads_) {
        // Until the comparison closes the file: the program then ends
        // untraced, as the leak check at its end needs.
        if (stop.entry && stop.call == SYS_close && static_cast<long>(stop.args[0]) == compared_)
            return false;
        // Reads are counted at entry only, so each pread64 counts once even though it stops twice.
        later_reads_ += stop.entry && compares(stop);
        return true;
    }
    // At the exit of the failed call.
    if (done_)
        return false;
    // Descriptors are known only at a call's exit, and only a non-negative result is one. A new
    // comparison open resets the read count.
    if (!stop.entry) {
        if (creates_replacement(stop) && stop.result >= 0)
            replacement_ = stop.result;
        if (opens_original_to_compare(stop) && stop.result >= 0) {
            compared_ = stop.result;
            compare_reads_ = 0;
        }
        return true;
    }
    // Counting before the step test makes the compare step meet the second read: the first entry
    // brings compare_reads_ to 1, the second to 2, and is_step then matches.
    if (compares(stop))
        ++compare_reads_;
    if (!is_step(stop))
        return true;
    done_ = true;
    // Without an action, the call is failed with error_, and tracing goes on to its exit.
    if (!instead_) {
        stop.fail_with = error_;
        return true;
    }
    // With an action, the call is made normally, and tracing goes on only when later reads are
    // counted.
    instead_();
    return count_later_reads_;
}

bool cure_step_t::is_step(const syscall_stops_t::stop_t& stop) const
{
    switch (step_) {
        case step_t::create: return creates_replacement(stop);
        case step_t::write: return stop.call == SYS_write && on_replacement(stop);
        case step_t::chown: return stop.call == SYS_fchown && on_replacement(stop);
        case step_t::chmod: return stop.call == SYS_fchmod && on_replacement(stop);
        case step_t::look:
            // The last look is an O_PATH open of the name, and it counts only once a replacement
            // exists.
            return replacement_ >= 0 && stop.call == SYS_openat && (stop.args[2] & O_PATH) && stop.text(1) == name_;
        case step_t::exchange:
            return stop.call == SYS_renameat2 && stop.args[4] == RENAME_EXCHANGE && stop.text(1) == name_;
        case step_t::move_aside:
            return stop.call == SYS_renameat2 && stop.args[4] == RENAME_NOREPLACE && stop.text(1) == name_;
        case step_t::compare: return compares(stop) && compare_reads_ == 2;
    }
    return false;
}

bool cure_step_t::creates_replacement(const syscall_stops_t::stop_t& stop) const
{
    // For the name "doc", any file created whose name starts with ".doc.orvex-cure." counts,
    // whatever its directory.
    return stop.call == SYS_openat && (stop.args[2] & O_CREAT) &&
           std::filesystem::path(stop.text(1)).filename().string().starts_with("." + name_ + ".orvex-cure.");
}

bool cure_step_t::on_replacement(const syscall_stops_t::stop_t& stop) const
{
    return replacement_ >= 0 && static_cast<long>(stop.args[0]) == replacement_;
}

bool cure_step_t::opens_original_to_compare(const syscall_stops_t::stop_t& stop) const
{
    // The original, held since the last look, is opened anew for reading through its descriptor.
    return stop.call == SYS_openat && !(stop.args[2] & O_PATH) && stop.text(1).starts_with("/proc/self/fd/");
}

bool cure_step_t::compares(const syscall_stops_t::stop_t& stop) const
{
    return compared_ >= 0 && stop.call == SYS_pread64 && static_cast<long>(stop.args[0]) == compared_;
}

int interrupt_comparison(pid_t tool, const std::string& name, std::atomic<bool>& traced)
{
    // To the thread itself: the signal comes between the two blocks.
    cure_step_t step(cure_step_t::step_t::compare, name, 0, [tool] { ::syscall(SYS_tgkill, tool, tool, SIGINT); });
    step.hold(tool, traced, true);
    // Returns -1 when the comparison's second read never came.
    return step.done() ? step.later_reads() : -1;
}
