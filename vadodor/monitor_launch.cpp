// The launch contract between the daemon and every component executable.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio/io_context.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/system_error.h"
#include "vadodor/child_image.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/quoted_path.h"
#include "vadodor/task.h"

namespace {

using socket_t = cf_task_t::socket_t;

// A connected socket pair: the daemon's end as a socket on the event loop, the
// child's end as a bare descriptor that is closed when the launch returns.
struct socket_pair_t {
    std::shared_ptr<socket_t> daemon_end;
    int child_end = -1;

    socket_pair_t(const socket_pair_t&) = delete;
    socket_pair_t& operator=(const socket_pair_t&) = delete;

    explicit socket_pair_t(boost::asio::io_context& io)
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) < 0)
            throw cf_system_error(errno, "socketpair");
        child_end = fds[0];
        try {
            daemon_end = std::make_shared<socket_t>(io, boost::asio::local::stream_protocol(), fds[1]);
        } catch (...) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw;
        }
    }

    ~socket_pair_t()
    {
        if (child_end >= 0)
            ::close(child_end);
    }
};

// Every signal is blocked from before the fork until the child has set its
// own dispositions, so that no handler of the daemon runs in the child.
class signal_block_t {
public:
    signal_block_t()
    {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &saved_);
    }
    ~signal_block_t() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

    const sigset_t& saved() const { return saved_; }

private:
    sigset_t saved_;
};

// Descriptor 19 is never handed to a component as its IPC descriptor.
constexpr int reserved_ipc_fd = 19;

} // namespace

void cf_monitor_t::launch(const std::shared_ptr<cf_task_t>& task)
{
    const ox::Application app = task->app();
    const std::string lex = cf_enum_lex(app);
    std::string path = exe_lookup_ ? exe_lookup_(app) : std::string();
    if (path.empty())
        throw boost::system::system_error(cf_make_error_code(ox::EC_NOT_INSTALLED));
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Monitor: Launch " + lex + " " + cf_quoted_path(path));

    boost::asio::io_context& io = inventory_.io_service();
    auto ipc = std::make_unique<socket_pair_t>(io);
    std::unique_ptr<socket_pair_t> spare;
    if (ipc->child_end == reserved_ipc_fd) {
        spare = std::move(ipc);
        ipc = std::make_unique<socket_pair_t>(io);
    }
    socket_pair_t log(io);
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Monitor: " + lex + " IPC " + std::to_string(ipc->child_end) + "->" +
                                    std::to_string(ipc->daemon_end->native_handle()) + " LOG " +
                                    std::to_string(log.child_end) + "->" +
                                    std::to_string(log.daemon_end->native_handle()));

    const cf_child_image_t image(path, ipc->child_end);
    pid_t pid;
    int fork_error;
    {
        signal_block_t blocked;
        inventory_.before_fork();
        pid = ::fork();
        fork_error = errno;
        if (pid == 0)
            image.exec(log.child_end, blocked.saved());
        inventory_.after_fork_parent();
    }
    if (pid < 0) {
        cf_log(cf_log_t::Error, std::string("Monitor: fork: ") + ::strerror(fork_error));
        throw cf_system_error(fork_error, "fork");
    }
    if (after_fork_)
        after_fork_(pid);
    task->attach(pid, ipc->daemon_end, log.daemon_end);
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, lex + " started with pid=" + std::to_string(pid));
}
