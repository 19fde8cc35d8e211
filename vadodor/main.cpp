// The entry of orvex-vadodor: command line, daemonizing, the inventory, the
// PID file and the event loop; whatever ends the loop becomes the exit status.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include <boost/asio/io_context.hpp>

#include "common/daemonize.h"
#include "common/distrib.h"
#include "common/error.h"
#include "common/log.h"
#include "common/log_copy.h"
#include "common/protobuf_log.h"
#include "vadodor/command_line.h"
#include "vadodor/daemon_terminate.h"
#include "vadodor/fallback_log.h"
#include "vadodor/heap_give_back.h"
#include "vadodor/inventory.h"
#include "vadodor/supervisor.h"
#include "vadodor/version.h"

namespace {

// The ready pipe towards the starting process. Until the ready byte goes, the
// lines that the fallback log would show are kept, and a start-up that fails
// sends them instead of the byte: the starting process shows them, since ours
// go to the system log, which may be nowhere.
class ready_pipe_t {
public:
    ~ready_pipe_t()
    {
        if (fd_ < 0)
            return;
        cf_log_copy_lines({});
        cf_notify_failure(fd_, kept_.empty() ? "Error: start-up failed\n" : kept_);
    }
    void daemonize()
    {
        fd_ = cf_daemonize();
        cf_log_copy_lines([this](cf_log_t::level_t level, const std::string& text) { keep(level, text); });
    }
    void notify()
    {
        cf_log_copy_lines({});
        kept_.clear();
        cf_notify_ready(fd_);
    }

private:
    // Lines at Warning and above, the latest 64 KiB of them: the failure comes last.
    void keep(cf_log_t::level_t level, const std::string& text)
    {
        if (level < cf_log_t::Warning)
            return;
        kept_ += cf_log_level_name(level);
        kept_ += ": " + text + "\n";
        if (kept_.size() > kept_limit)
            kept_.erase(0, kept_.find('\n', kept_.size() - kept_limit) + 1);
    }

    static constexpr std::size_t kept_limit = 65536;

    int fd_ = -1;
    std::string kept_;
};

int run_daemon(const cf_command_line_t& command_line, ready_pipe_t& ready)
{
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
    cf_give_back_heap();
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
    // Outlives the start-up's failure lines, the exit line among them.
    ready_pipe_t ready;
    return finish(status_of([&] { return run_daemon(*command_line, ready); }));
}
