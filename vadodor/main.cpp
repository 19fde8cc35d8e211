// The entry of orvex-vadodor: command line, daemonizing, the inventory, the
// PID file and the event loop; whatever ends the loop becomes the exit status.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include <boost/asio/io_context.hpp>

#include "common/daemonize.h"
#include "common/distrib.h"
#include "common/error.h"
#include "common/log.h"
#include "common/protobuf_log.h"
#include "vadodor/command_line.h"
#include "vadodor/daemon_terminate.h"
#include "vadodor/fallback_log.h"
#include "vadodor/inventory.h"
#include "vadodor/supervisor.h"
#include "vadodor/version.h"

namespace {

// The ready pipe towards the starting process; closed without the ready byte
// when start-up fails.
class ready_pipe_t {
public:
    ~ready_pipe_t()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void daemonize() { fd_ = cf_daemonize(); }
    void notify() { cf_notify_ready(fd_); }

private:
    int fd_ = -1;
};

int run_daemon(const cf_command_line_t& command_line)
{
    ready_pipe_t ready;
    if (command_line.daemonize()) {
        cf_daemon_flag = true;
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, "Run in daemon mode");
        ready.daemonize();
    }
    // The distribution query runs a shell script: it answers while the
    // configuration is read and mapped, before the build needs it.
    cf_distrib_prefetch();
    cf_set_protobuf_log_handler();
    cf_inventory_t inventory;
    if (!command_line.pid_file().empty())
        inventory.set_pid_file(command_line.pid_file());
    inventory.supervisor().start(command_line.exe_path(), command_line.config(), cf_daemon_flag);
    ready.notify();
    // Start-up parsed, built and dropped several whole configurations: hand
    // their free pages back before idling.
    ::malloc_trim(0);
    ::signal(SIGPIPE, SIG_IGN);
    inventory.io_service().run();
    return ox::EC_OK;
}

// Runs `step`, turning what it throws into the exit status: a bare code is the
// status itself (already logged), any other standard exception is logged.
template <typename Step>
int status_of(Step step)
{
    try {
        return step();
    } catch (ox::ErrorCode code) {
        return code;
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, cf_what(error));
        return cf_proto_code_of(&error);
    }
}

int finish(int status)
{
    cf_set_fallback_log();
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, "Exit with status " + std::to_string(status) + " (" +
                                     cf_error_text(static_cast<ox::ErrorCode>(status)) + ")");
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::set_terminate(cf_daemon_terminate_handler);
    std::optional<cf_command_line_t> command_line;
    int status = status_of([&] {
        command_line.emplace(argc, argv);
        return 0;
    });
    if (!command_line)
        return finish(status);
    if (command_line->help()) {
        command_line->print_help(std::cout);
        return 0;
    }
    if (command_line->version()) {
        std::cout << "orvex-configd " << cf_daemon_version << std::endl;
        return 0;
    }
    return finish(status_of([&] { return run_daemon(*command_line); }));
}
