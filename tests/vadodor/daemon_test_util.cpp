#include "daemon_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "common/enum_lex.h"
#include "vadodor/monitor.h"

std::shared_ptr<log_capture_t> log_capture_t::install()
{
    auto sink = std::make_shared<log_capture_t>();
    // Sets the global threshold before installing, so Debug lines also reach the capture.
    cf_log_t::level_ = cf_log_t::Debug;
    cf_set_log(sink);
    return sink;
}

void log_capture_t::write(level_t level, const std::string& text)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(std::string(cf_log_level_name(level)) + ": " + text);
}

void log_capture_t::write_child(const std::string& name, pid_t pid, const std::string& text)
{
    std::lock_guard lock(mutex_);
    lines_.push_back(name + "-" + std::to_string(pid) + ": " + text);
}

std::vector<std::string> log_capture_t::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

bool log_capture_t::contains(const std::string& part) const
{
    return count(part) > 0;
}

std::size_t log_capture_t::count(const std::string& part) const
{
    std::lock_guard lock(mutex_);
    std::size_t found = 0;
    for (const std::string& line : lines_)
        found += line.find(part) != std::string::npos;
    return found;
}

std::size_t log_capture_t::count_with_serial(const std::string& before, const std::string& after) const
{
    auto holds = [&](std::string_view line) {
        std::size_t at = line.find(before);
        if (at == std::string_view::npos)
            return false;
        // The serial is at least one lowercase hex digit right after `before`, and `after` must
        // follow at once. For "Error: Public 0x1f: IPC: Invalid IPC message size", the search
        // stops at ':' after "1f", so the line counts. "Public 0x: IPC" has no digit and does not
        // count. Only the first `before` in a line is checked.
        std::size_t serial_end = line.find_first_not_of("0123456789abcdef", at + before.size());
        return serial_end > at + before.size() && serial_end != std::string_view::npos &&
               line.substr(serial_end).starts_with(after);
    };
    std::lock_guard lock(mutex_);
    return std::ranges::count_if(lines_, holds);
}

inventory_fixture_t::inventory_fixture_t() : inventory_(std::make_unique<cf_inventory_t>())
{
    cf_timings_t& timings = inventory_->timings();
    // A sanitized component on a loaded machine may take a second or more to
    // exit (the leak check runs at exit): the escort and the reload window must
    // not expire before a cooperative component is done.
    timings.escort = std::chrono::seconds(5);
    timings.reload_window = std::chrono::seconds(5);
    timings.relaunch_delay = std::chrono::milliseconds(20);
    inventory_->monitor().set_exe_lookup([this](ox::Application app) { return standin(app); });
}

inventory_fixture_t::~inventory_fixture_t()
{
    // The inventory is reset before the dump, so its shutdown lines are among those printed.
    inventory_.reset();
    if (::testing::Test::HasFailure())
        for (const std::string& line : log_->lines())
            std::cerr << line.substr(0, 200) << "\n";
}

std::string inventory_fixture_t::standin(ox::Application app)
{
    std::filesystem::path link = dir_.path() / cf_enum_lex(app);
    // The link is made on the first lookup for an app; later lookups reuse it.
    if (!std::filesystem::exists(link))
        std::filesystem::create_symlink(ORVEX_STANDIN_EXE, link);
    return link.string();
}

bool inventory_fixture_t::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    boost::asio::io_context& io = inventory_->io_service();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // run_one_for leaves the context stopped once it runs out of work, and a stopped context
        // runs nothing until restart().
        io.restart();
        // Slices of 20 ms recheck `done` often, so the loop can overrun `limit` by about one slice
        // plus one handler.
        io.run_one_for(std::chrono::milliseconds(20));
    }
    return done();
}

daemon_run_t::daemon_run_t(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    : program_process_t([&] {
          std::vector<std::string> argv = {ORVEX_DAEMON_EXE};
          argv.insert(argv.end(), args.begin(), args.end());
          return program_command_t(argv, env);
      }())
{
}

daemon_run_t::~daemon_run_t()
{
    // SIGTERM rather than a kill: the daemon then stops every component it
    // launched and waits for their ends, so that none outlives the test (or
    // removes its socket from the scratch directory while that is removed).
    if (!ended()) {
        ::kill(pid(), SIGTERM);
        wait();
    }
}

bool wait_ended_unreaped(int pid)
{
    return wait_until([pid] {
        siginfo_t info{};
        // WNOWAIT leaves the child waitable for the daemon. With WNOHANG, waitid returns 0 and
        // leaves si_pid zero while the child still runs, hence the si_pid check.
        return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    });
}
