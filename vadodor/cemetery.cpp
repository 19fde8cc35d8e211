/*
 * Reaps child processes and reports how each one ended. wait_for registers a callback per pid. A
 * SIGCHLD wait on the event loop then retries every registered pid with a non-blocking waitpid and
 * calls each reaped pid's callback once with its decoded status. start must be called once to
 * connect the shutdown signal and arm the first wait. During shutdown the signal wait is cancelled
 * as soon as no pid is waited for.
 */
#include "vadodor/cemetery.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

#include "common/error.h"
#include "vadodor/inventory.h"

cf_cemetery_t::cf_cemetery_t(cf_inventory_t& inventory)
    : inventory_(inventory), sigchld_set_(inventory.io_service())
{
    boost::system::error_code error;
    // A failure to join SIGCHLD to the set is thrown from the constructor, so no cemetery exists
    // without one.
    sigchld_set_.add(SIGCHLD, error);
    if (error)
        throw boost::system::system_error(error, "add");
}

void cf_cemetery_t::start()
{
    shutdown_connection_ = inventory_.shutdown_signal().connect([this] { on_shutdown(); });
    async_wait();
}

void cf_cemetery_t::async_wait()
{
    sigchld_set_.async_wait([this](const boost::system::error_code& error, int) { on_sigchld(error); });
}

void cf_cemetery_t::wait_for(int pid, callback_t callback)
{
    waiting_[pid] = std::move(callback);
    // The child may already have exited before the callback was registered, so it is tried at
    // once. A second wait_for for the same pid replaces the earlier callback.
    try_reap(pid);
}

void cf_cemetery_t::on_sigchld(const boost::system::error_code& error)
{
    // Aborted is the result of the cancel in stop_when_done, so the wait is not armed again.
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        throw boost::system::system_error(error, "SIGCHLD");
    // The pids are copied first because try_reap erases entries from waiting_.
    std::vector<int> pids;
    for (const auto& [pid, callback] : waiting_)
        pids.push_back(pid);
    for (int pid : pids)
        try_reap(pid);
    // One SIGCHLD may stand for several children, which is why every waiting pid is tried.
    if (!shutting_down_ || !waiting_.empty())
        async_wait();
}

bool cf_cemetery_t::try_reap(int pid)
{
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(pid, &status, WNOHANG);
    while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return false;
    auto entry = waiting_.find(pid);
    if (entry == waiting_.end())
        return true;
    callback_t callback = std::move(entry->second);
    waiting_.erase(entry);
    // A pid that can no longer be waited for has ended without a known status.
    callback(reaped < 0 ? ox::EC_UNEXPECTED_ERROR : decode(status), shutting_down_);
    stop_when_done();
    return true;
}

void cf_cemetery_t::on_shutdown()
{
    shutting_down_ = true;
    stop_when_done();
}

void cf_cemetery_t::stop_when_done()
{
    // A wait left pending once nothing is to be reaped would keep the
    // shutdown's event loop running for ever.
    if (!shutting_down_ || !waiting_.empty())
        return;
    boost::system::error_code error;
    sigchld_set_.cancel(error);
    if (error)
        throw boost::system::system_error(error, "cancel");
}

ox::ErrorCode cf_cemetery_t::decode(int status)
{
    // An exit code that is a valid ox::ErrorCode is passed on as it is. Any other exit code
    // becomes EC_UNEXPECTED_ERROR.
    if (WIFEXITED(status)) {
        int code = WEXITSTATUS(status);
        return ox::ErrorCode_IsValid(code) ? static_cast<ox::ErrorCode>(code) : ox::EC_UNEXPECTED_ERROR;
    }
    if (WIFSIGNALED(status)) {
        // Signals used to stop a process count as terminated. Any other signal, such as SIGSEGV,
        // counts as a crash.
        switch (WTERMSIG(status)) {
        case SIGINT:
        case SIGKILL:
        case SIGTERM:
            return ox::EC_APP_TERMINATED;
        default:
            return ox::EC_APP_CRASHED;
        }
    }
    return ox::EC_UNEXPECTED_ERROR;
}
