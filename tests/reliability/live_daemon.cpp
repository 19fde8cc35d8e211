#include "live_daemon.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "tests/support/scoped_env.h"
#include "tests/support/socket_listens.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;

namespace {

// The value of a "Name:  value kB" line of /proc/<pid>/status; -1 without one.
long status_kib(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

} // namespace

live_daemon_t::live_daemon_t(const std::map<std::string, std::string>& components, const std::string& script,
                             const std::string& more_sections)
{
    const std::string dir = dir_.path().string();
    ini_ = dir + "/vadodor.ini";
    log_ = dir + "/vadodor.log";
    public_ = dir + "/pub";
    admin_ = dir + "/adm";
    std::ostringstream text;
    text << "[Root]\nLogLevel = Debug\nDebugIpc = Yes\nLog = " << log_ << "\nPublicSocketPath = " << public_
         << "\nAdminSocketPath = " << admin_ << "\nRunDir = " << dir << "\nVarLibDir = " << dir
         << "\nCacheDir = " << dir << "\nTempDir = " << dir << "\n";
    for (const auto& [component, options] : components) {
        fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / component);
        text << "\n[" << component << "]\nExePath = " << dir << "/" << component << "\n" << options;
    }
    text << more_sections;
    std::ofstream(ini_) << text.str();

    // The daemon's children inherit the script. The sanitizer's quarantine of
    // freed memory is kept small, so that the resident size shows what the
    // daemon really holds.
    std::string own_script = script;
    // Every @DIR@ is replaced. 5 is the length of the marker.
    for (std::size_t at; (at = own_script.find("@DIR@")) != std::string::npos;)
        own_script.replace(at, 5, dir);
    // Both variables must be set before daemon_run_t starts the process below, which inherits
    // them.
    scoped_env_t standin("ORVEX_STANDIN", own_script);
    const char* sanitizer_options = ::getenv("ASAN_OPTIONS");
    scoped_env_t sanitizer("ASAN_OPTIONS",
                           (sanitizer_options ? sanitizer_options + std::string(":") : "") + "quarantine_size_mb=1");
    run_ = std::make_unique<daemon_run_t>(std::vector<std::string>{"-c", ini_});
    // The admin socket comes after the public one.
    auto serving = [&] { return socket_listens(public_) && socket_listens(admin_); };
    // The second serving() tells the two ways out of the wait apart. If the daemon exits early,
    // has_ended makes the wait true but serving() stays false, so the constructor throws with its
    // stderr and log.
    if (!wait_until([&] { return serving() || has_ended(run_->pid()); }) || !serving())
        throw std::runtime_error("the daemon does not serve " + public_ + " and " + admin_ + ":\n" + run_->err() +
                                 log());
}

live_daemon_t::~live_daemon_t()
{
    if (!stopped_)
        stop();
}

std::string live_daemon_t::path(const std::string& name) const
{
    return (dir_.path() / name).string();
}

std::string live_daemon_t::log() const
{
    return read_file(log_);
}

std::size_t live_daemon_t::count(const std::string& part) const
{
    std::istringstream lines(log());
    std::size_t found = 0;
    for (std::string line; std::getline(lines, line);)
        found += line.find(part) != std::string::npos;
    return found;
}

bool live_daemon_t::logged(const std::string& part) const
{
    return wait_until([&] { return count(part) > 0; });
}

pid_t live_daemon_t::launch_pid(const std::string& component, std::size_t nth) const
{
    const std::string started = component + " started with pid=";
    pid_t pid = -1;
    wait_until([&] {
        std::istringstream lines(log());
        std::size_t seen = 0;
        for (std::string line; std::getline(lines, line);)
            if (auto at = line.find(started); at != std::string::npos && ++seen == nth)
                pid = std::stoi(line.substr(at + started.size()));
        return pid > 0;
    });
    return pid;
}

std::size_t live_daemon_t::descriptors() const
{
    auto entries = fs::directory_iterator("/proc/" + std::to_string(pid()) + "/fd");
    return std::distance(entries, fs::directory_iterator());
}

std::size_t live_daemon_t::settled_descriptors() const
{
    wait_until([&] {
        std::istringstream lines(log());
        long open = 0;
        for (std::string line; std::getline(lines, line);) {
            // Only client connection lines count: +1 for each ": Started" and -1 for each ":
            // Destroyed". Three started and two destroyed leave 1, and the wait goes on.
            if (line.find("Public 0x") == std::string::npos && line.find("Admin 0x") == std::string::npos)
                continue;
            open += line.ends_with(": Started") - line.ends_with(": Destroyed");
        }
        return open == 0;
    });
    // A descriptor of a moment (a launch's exec check, a socket closed just
    // after its connection logged its end) must not count: the figure is
    // taken once it held for a while.
    constexpr auto held_for = std::chrono::milliseconds(300);
    // Any change in the count restarts the 300 ms clock. If the wait times out, the last count
    // read is returned.
    std::size_t count = descriptors();
    auto since = std::chrono::steady_clock::now();
    wait_until([&] {
        const std::size_t now = descriptors();
        if (now != count) {
            count = now;
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since >= held_for;
    });
    return count;
}

long live_daemon_t::resident_kib() const
{
    return status_kib(pid(), "VmRSS");
}

long live_daemon_t::peak_resident_kib() const
{
    return status_kib(pid(), "VmHWM");
}

void live_daemon_t::reset_peak_resident() const
{
    std::ofstream clear_refs("/proc/" + std::to_string(pid()) + "/clear_refs");
    // Writing "5" to clear_refs makes the kernel reset VmHWM to the current resident size.
    if (!(clear_refs << "5" << std::flush))
        throw std::runtime_error("the daemon's peak resident size cannot be reset");
}

std::chrono::milliseconds live_daemon_t::cpu_time() const
{
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command name, which may hold blanks: utime and
    // stime are the 12th and 13th of them, in clock ticks.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    long long user = 0, system = 0;
    fields >> user >> system;
    return std::chrono::milliseconds((user + system) * 1000 / ::sysconf(_SC_CLK_TCK));
}

int live_daemon_t::stop()
{
    // stopped_ is set before the signal, so the destructor and repeated calls never send SIGTERM
    // again.
    if (stopped_)
        return run_->status();
    stopped_ = true;
    ::kill(pid(), SIGTERM);
    wait_until([&] { return has_ended(pid()); });
    return run_->status();
}

char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A missing /proc entry means the process is gone and reaped; this is reported as 'X'.
    if (!std::getline(stat, line))
        return 'X';
    // The state follows the command name in parentheses, which may hold blanks.
    std::size_t state = line.rfind(')') + 2;
    return state < line.size() ? line[state] : 'X';
}

bool has_ended(pid_t pid)
{
    const char state = process_state(pid);
    // 'Z' is a zombie, ended but not yet reaped; both states count as ended.
    return state == 'Z' || state == 'X';
}
