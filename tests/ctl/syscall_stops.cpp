#include "syscall_stops.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <future>
#include <system_error>

namespace {

// Sets the register at `offset` in the user area's registers of the stopped thread `pid`.
void set_register(pid_t pid, std::size_t offset, long value)
{
    if (::ptrace(PTRACE_POKEUSER, pid, offsetof(struct user, regs) + offset, value) != 0)
        throw std::system_error(errno, std::generic_category(), "ptrace POKEUSER");
}

} // namespace

std::string syscall_stops_t::stop_t::text(int index) const
{
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        throw std::system_error(errno, std::generic_category(), "open /proc/<pid>/mem");
    std::string text;
    // In small pieces: the text may end just before memory that is not mapped.
    for (std::uint64_t at = args.at(index);; at += 64) {
        char piece[64];
        const ssize_t got = ::pread(mem, piece, sizeof piece, static_cast<off_t>(at));
        if (got <= 0)
            break;
        const std::string part(piece, static_cast<std::size_t>(got));
        text += part.substr(0, part.find('\0'));
        if (part.find('\0') != std::string::npos)
            break;
    }
    ::close(mem);
    return text;
}

syscall_stops_t::syscall_stops_t(pid_t pid, std::set<long> calls, std::function<bool(stop_t& stop)> action)
    : pid_(pid), calls_(std::move(calls)), action_(std::move(action))
{
    // Every ptrace request on a thread comes from the one thread that traces it.
    std::promise<void> attached;
    std::future<void> result = attached.get_future();
    tracer_ = std::thread([this, &attached] {
        if (::ptrace(PTRACE_SEIZE, pid_, nullptr, PTRACE_O_TRACESYSGOOD) != 0 ||
            ::ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr) != 0) {
            attached.set_exception(
                std::make_exception_ptr(std::system_error(errno, std::generic_category(), "ptrace")));
            return;
        }
        attached.set_value();
        trace();
    });
    try {
        result.get();
    } catch (...) {
        tracer_.join();
        throw;
    }
}

syscall_stops_t::~syscall_stops_t()
{
    tracer_.join();
}

void syscall_stops_t::trace()
{
    stop_t current;
    current.pid = pid_;
    current.entry = false;
    for (;;) {
        // Looked at first and left for the parent when the program has ended.
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED | WNOWAIT | __WALL) != 0 ||
            (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED))
            return;
        int status = 0;
        if (::waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status))
            return;
        int signal = 0;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            if (!at_call(current)) {
                ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
                return;
            }
        } else if (status >> 16 == 0) {
            // A signal on its way to the program, which it still gets.
            signal = WSTOPSIG(status);
        }
        if (::ptrace(PTRACE_SYSCALL, pid_, nullptr, signal) != 0)
            return;
    }
}

bool syscall_stops_t::at_call(stop_t& current)
{
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) <= 0)
        return true;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        current.call = static_cast<long>(info.entry.nr);
        for (std::size_t i = 0; i < current.args.size(); ++i)
            current.args[i] = info.entry.args[i];
        current.entry = true;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
        // The exit of a call whose entry came before the tracing began has
        // no number.
        if (!current.entry)
            return true;
        current.entry = false;
        current.result = info.exit.rval;
        if (failing_ != 0) {
            current.result = -failing_;
            set_register(pid_, offsetof(struct user_regs_struct, rax), current.result);
            failing_ = 0;
        }
    } else {
        return true;
    }
    if (!calls_.count(current.call))
        return true;
    current.fail_with = 0;
    const bool go_on = action_(current);
    if (!current.entry || current.fail_with == 0)
        return go_on;
    // A call numbered -1 is not made; its exit is where the failure is set.
    set_register(pid_, offsetof(struct user_regs_struct, orig_rax), -1);
    failing_ = current.fail_with;
    return true;
}
