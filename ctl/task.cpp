#include "ctl/task.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/log.h"
#include "ctl/paths.h"

namespace {

// Attempts to connect before the task is given up as unreachable.
const int max_attempts = 60;

[[noreturn]] void throw_errno(const char* what)
{
    throw boost::system::system_error(errno, boost::system::system_category(), what);
}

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
    if (pid_ > 0) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, "Waiting for autonomous task to finish...");
        else
            cf_log_t::level_ = cf_log_t::Warning;
        ::kill(pid_, SIGTERM);
    }
    relay_.join();
    // The child has closed its standard error, so it is ending.
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
    cf_log_t::level_ = level;
}

void oc_task_t::start()
{
    prepare();
    std::vector<std::string> arguments = command_line();

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw_errno("connect_pair");
    log_socket_ = std::make_shared<oc_local_socket_t>(relay_io_, boost::asio::local::stream_protocol(), pair[0]);

    // The child execs at once, so neither event loop is used there.
    pid_ = ::fork();
    if (pid_ < 0) {
        int error = errno;
        ::close(pair[1]);
        errno = error;
        throw_errno("fork");
    }
    if (pid_ == 0)
        exec_child(pair[1], arguments);
    ::close(pair[1]);
    read_line();
    relay_ = std::thread([this] { relay_io_.run(); });
}

void oc_task_t::exec_child(int log_fd, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The failure line is written directly: another thread of the tool may hold
    // the log's lock, which the child would wait for forever.
    std::string failure = "Error: exec: " + oc_quoted(arguments.front()) + ": ";
    if (::dup2(log_fd, STDERR_FILENO) >= 0) {
        ::execv(argv.front(), argv.data());
        failure += std::strerror(errno);
        failure += '\n';
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, failure.data(), failure.size());
    }
    ::_exit(ox::EC_BAD_EXECUTABLE);
}

void oc_task_t::read_line()
{
    boost::asio::async_read_until(*log_socket_, boost::asio::dynamic_buffer(line_), '\n',
                                  [this](const boost::system::error_code& error, std::size_t bytes) {
                                      handle_line(error, bytes);
                                  });
}

void oc_task_t::handle_line(const boost::system::error_code& error, std::size_t bytes)
{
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
    // A line of nothing but its break is passed as that break.
    std::size_t length = bytes > 1 ? bytes - 1 : bytes;
    cf_log_child(tag_, pid_, line_.substr(0, length));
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
    try {
        auto socket = std::make_shared<oc_local_socket_t>(io_);
        boost::system::error_code failed;
        socket->connect(boost::asio::local::stream_protocol::endpoint(path_), failed);
        if (failed)
            throw boost::system::system_error(failed, "connect");
        callback_(socket);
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
}
