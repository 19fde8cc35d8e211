#include "daemon_test_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "common/enum_lex.h"
#include "vadodor/monitor.h"

std::shared_ptr<log_capture_t> log_capture_t::install()
{
    auto sink = std::make_shared<log_capture_t>();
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

scratch_dir_t::scratch_dir_t()
{
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vadodor-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(path_);
}

scratch_dir_t::~scratch_dir_t()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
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
    ::unsetenv("ORVEX_STANDIN");
}

inventory_fixture_t::~inventory_fixture_t()
{
    inventory_.reset();
    if (::testing::Test::HasFailure())
        for (const std::string& line : log_->lines())
            std::cerr << line.substr(0, 200) << "\n";
}

std::string inventory_fixture_t::standin(ox::Application app)
{
    std::filesystem::path link = dir_.path() / cf_enum_lex(app);
    if (!std::filesystem::exists(link))
        std::filesystem::create_symlink(ORVEX_STANDIN_EXE, link);
    return link.string();
}

bool inventory_fixture_t::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    boost::asio::io_context& io = inventory_->io_service();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool eventually(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

daemon_run_t::daemon_run_t(const scratch_dir_t& dir, const std::vector<std::string>& args)
    : out_(dir.path() / ("out" + std::to_string(serial_))), err_(dir.path() / ("err" + std::to_string(serial_)))
{
    ++serial_;
    // Made before the fork: the child of a process with threads may only exec.
    std::vector<char*> argv = {const_cast<char*>(ORVEX_DAEMON_EXE)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        // The daemon starts with the standard descriptors only, so that
        // every further one is its own.
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

daemon_run_t::~daemon_run_t()
{
    if (!status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

int daemon_run_t::status()
{
    if (!status_) {
        int raw = 0;
        bool ended = false;
        eventually([&] { return ended = ended || ::waitpid(pid_, &raw, WNOHANG) == pid_; });
        status_ = ended ? WEXITSTATUS(raw) : -1;
    }
    return *status_;
}
