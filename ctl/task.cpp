#include "ctl/task.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include "common/child_write.h"
#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/paths.h"

namespace {

// Attempts to connect before the task is given up as unreachable.
const int max_attempts = 60;

// The longest line of the child kept whole; a longer one is relayed in parts.
const std::size_t max_line = 64 * 1024;

[[noreturn]] void throw_errno(const char* what)
{
    throw boost::system::system_error(errno, boost::system::system_category(), what);
}

// Everything the child needs between fork and exec, made before the fork: the
// child of a process with threads may only make async-signal-safe calls, since
// a lock that another thread held at the fork stays held there for ever.
class child_image_t {
public:
    explicit child_image_t(const std::vector<std::string>& arguments)
        : arguments_(arguments), failure_("Error: exec: " + oc_quoted(arguments.front()) + ": ")
    {
        for (std::string& argument : arguments_)
            argv_.push_back(argument.data());
        argv_.push_back(nullptr);
    }

    // In the child: standard error onto `log_fd`, then exec. A failed exec
    // writes the failure line there and ends the child with 104.
    [[noreturn]] void exec(int log_fd) const noexcept
    {
        if (::dup2(log_fd, STDERR_FILENO) >= 0) {
            ::execv(argv_.front(), argv_.data());
            const int error = errno;
            cf_child_write(failure_.c_str());
            cf_child_write(cf_child_error_text(error));
            cf_child_write("\n");
        }
        ::_exit(ox::EC_BAD_EXECUTABLE);
    }

private:
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    std::string failure_;
};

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
    ::kill(pid_, SIGTERM);
    // The relay ends when the child's standard error closes. A child that
    // ignores SIGTERM is killed; one whose standard error outlives it (held by
    // a process of its own) has its relay stopped.
    if (!relay_ended_within(stop_limit_)) {
        ::kill(pid_, SIGKILL);
        if (!relay_ended_within(stop_limit_))
            relay_io_.stop();
    }
    relay_.join();
    reap();
    cf_log_t::level_ = level;
}

bool oc_task_t::relay_ended_within(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(relay_mutex_);
    return relay_end_.wait_for(lock, limit, [this] { return relay_ended_; });
}

void oc_task_t::reap()
{
    const auto deadline = std::chrono::steady_clock::now() + stop_limit_;
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void oc_task_t::start()
{
    prepare();
    const child_image_t image(command_line());

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw_errno("connect_pair");
    log_socket_ = std::make_shared<oc_local_socket_t>(relay_io_, boost::asio::local::stream_protocol(), pair[0]);

    // The child execs at once, so neither event loop is used there.
    const pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(pair[1]);
        errno = error;
        throw_errno("fork");
    }
    if (pid == 0)
        image.exec(pair[1]);
    ::close(pair[1]);
    pid_ = pid;
    read_line();
    try {
        relay_ = std::thread([this] { relay(); });
    } catch (...) {
        // Nobody would read the child's lines nor stop it: it goes now.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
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
