#include "daemon_test_util.h"

#include <unistd.h>

#include <iostream>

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
    timings.escort = std::chrono::milliseconds(300);
    timings.reload_window = std::chrono::milliseconds(300);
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
