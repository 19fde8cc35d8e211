#include "ctl/task.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/system_error.h"
#include "ctl/child_keeper.h"
#include "ctl/paths.h"

extern char** environ;

namespace {

// Attempts to connect before the task is given up as unreachable.
const int max_attempts = 60;

// The longest line of the child kept whole; a longer one is relayed in parts.
const std::size_t max_line = 64 * 1024;

} // namespace

oc_task_t::oc_task_t(boost::asio::io_context& io, std::string tag, std::string name)
    : io_(io), tag_(std::move(tag)), name_(std::move(name)), timer_(io)
{
    line_.reserve(128);
}

oc_task_t::~oc_task_t()
{
    if (relay_.joinable())
        stop_child();
    timer_.cancel();
}

void oc_task_t::stop_child()
{
    int level = cf_log_t::level_;
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Waiting for autonomous task to finish...");
    else
        cf_log_t::level_ = cf_log_t::Warning;
    // The keeper sends SIGTERM, kills a child that ignores it and all that
    // the child left, and removes the directory.
    lifeline_ = cf_descriptor_t();
    reap();
    // What they wrote is still relayed; past it, the stream ends now, also
    // where something out of the keeper's reach still holds it open.
    boost::asio::post(relay_io_, [this] {
        boost::system::error_code ignored;
        log_socket_->shutdown(boost::asio::socket_base::shutdown_receive, ignored);
    });
    if (!relay_ended_within(stop_limit_))
        relay_io_.stop();
    relay_.join();
    cf_log_t::level_ = level;
}

bool oc_task_t::relay_ended_within(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(relay_mutex_);
    return relay_end_.wait_for(lock, limit, [this] { return relay_ended_; });
}

void oc_task_t::reap()
{
    // The keeper may take the stop limit for the child, and a moment more.
    const auto deadline = std::chrono::steady_clock::now() + 2 * stop_limit_;
    while (::waitpid(keeper_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(keeper_, SIGKILL);
            ::waitpid(keeper_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> oc_task_t::environment() const
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

void oc_task_t::start()
{
    prepare();
    const oc_child_keeper_t keeper(command_line(), environment(), dir_, stop_limit_);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw cf_system_error(errno, "connect_pair");
    log_socket_ = std::make_shared<oc_local_socket_t>(relay_io_, boost::asio::local::stream_protocol(), pair[0]);
    const cf_descriptor_t child_end(pair[1]);
    // Neither the keeper nor the child runs an event loop: neither loop is told of the fork.
    oc_child_keeper_t::started_t started = keeper.start(child_end.get());
    keeper_ = started.keeper;
    pid_ = started.child;
    lifeline_ = std::move(started.lifeline);
    read_line();
    try {
        relay_ = std::thread([this] { relay(); });
    } catch (...) {
        // Nobody would read the child's lines nor stop it: it goes now.
        lifeline_ = cf_descriptor_t();
        reap();
        pid_ = -1;
        throw;
    }
}

void oc_task_t::relay()
{
    relay_io_.run();
    std::lock_guard<std::mutex> lock(relay_mutex_);
    relay_ended_ = true;
    relay_end_.notify_all();
}

void oc_task_t::read_line()
{
    boost::asio::async_read_until(*log_socket_, boost::asio::dynamic_buffer(line_, max_line), '\n',
                                  [this](const boost::system::error_code& error, std::size_t bytes) {
                                      handle_line(error, bytes);
                                  });
}

void oc_task_t::handle_line(const boost::system::error_code& error, std::size_t bytes)
{
    if (error == boost::asio::error::not_found) {
        // The buffer is full without a line break: what there is goes as one line.
        cf_log_child(tag_, pid_, cf_escape_controls(line_));
        line_.clear();
        return read_line();
    }
    if (error) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, "Autonomous task log: " + error.message());
        std::weak_ptr<oc_task_t> task = weak_from_this();
        std::string text = "Autonomous " + name_ + " terminated unexpectedly";
        boost::asio::post(io_, [task, text] {
            if (task.lock())
                throw std::runtime_error(text);
        });
        return;
    }
    // A line of nothing but its break is passed as that break. Control
    // characters are escaped, backslashes not: the private daemon's lines
    // hold names it has escaped already.
    const std::string line = line_.substr(0, bytes > 1 ? bytes - 1 : bytes);
    cf_log_child(tag_, pid_, line == "\n" ? line : cf_escape_controls(line));
    line_.erase(0, bytes);
    read_line();
}

void oc_task_t::connect(const std::string& path, connect_callback_t callback)
{
    path_ = path;
    callback_ = std::move(callback);
    arm_timer();
}

void oc_task_t::arm_timer()
{
    timer_.expires_after(pause_);
    std::weak_ptr<oc_task_t> task = weak_from_this();
    timer_.async_wait([task](const boost::system::error_code& error) {
        if (auto self = task.lock())
            self->try_connect(error);
    });
}

void oc_task_t::try_connect(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        throw boost::system::system_error(error, "Task timer");
    std::shared_ptr<oc_local_socket_t> socket;
    try {
        socket = std::make_shared<oc_local_socket_t>(io_);
        boost::system::error_code failed;
        socket->connect(boost::asio::local::stream_protocol::endpoint(path_), failed);
        if (failed)
            throw boost::system::system_error(failed, "connect");
    } catch (const std::exception& failure) {
        std::string line = std::string(cf_what(failure)) + ": " + oc_quoted(path_);
        if (++failures_ < max_attempts) {
            if (cf_log_t::level_ <= cf_log_t::Debug) {
                cf_log(cf_log_t::Debug, line);
                cf_log(cf_log_t::Debug, "Try again after 1 sec");
            }
            return arm_timer();
        }
        if (cf_log_t::level_ <= cf_log_t::Error) {
            cf_log(cf_log_t::Error, line);
            cf_log(cf_log_t::Error, "Cannot connect to autonomous task");
        }
        throw cf_proto_code_of(&failure);
    }
    // Only the connection is retried: what the command does with it fails on its own.
    callback_(std::move(socket));
}
