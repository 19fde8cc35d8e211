/*
 * Runs the daemon's side of one component process. attach starts the log relay, the IPC frame
 * reader, the shutdown hook and the reaper's wait. Every later event (a frame, a link or log
 * failure, a reload, a stop, the escort's expiry, the reaping) first passes through advance, which
 * asks cf_task_move and acts only on an act move. Pending asynchronous handlers capture task_ptr()
 * and so keep the task alive, while the drain timer holds it only weakly. handle_termination
 * classifies the end for the appinfo hub and the monitor unless the daemon is shutting down.
 */
#include "vadodor/task.h"

#include <signal.h>

#include <boost/asio/read_until.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/cemetery.h"
#include "vadodor/debug_ipc.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/oversized_reply.h"

namespace {

// The short name of a component in relayed log lines.
std::string log_tag(ox::Application app)
{
    // Components outside this list fall back to their enum text from cf_enum_lex.
    switch (app) {
    case ox::APP_SCAN_ENGINE: return "SE";
    case ox::APP_FILE_CHECK: return "FC";
    case ox::APP_UPDATE: return "UP";
    case ox::APP_HQAGENT: return "HQ";
    case ox::APP_NET_CHECK: return "NC";
    case ox::APP_HTTPD: return "HT";
    case ox::APP_SNMPD: return "SD";
    case ox::APP_CLAMD: return "CL";
    case ox::APP_ICAPD: return "IC";
    case ox::APP_SMB_WARDEN: return "SM";
    case ox::APP_GATED: return "GD";
    case ox::APP_MAILD: return "MD";
    case ox::APP_LOOKUPD: return "LP";
    case ox::APP_ANTISPAM: return "AS";
    case ox::APP_CLOUDD: return "CD";
    case ox::APP_MESHD: return "MH";
    case ox::APP_LINUX_WARDEN: return "LW";
    case ox::APP_LINUX_NSS: return "NS";
    case ox::APP_LINUX_FIREWALL: return "FW";
    default: return cf_enum_lex(app);
    }
}

// These three codes mean the component closed its end, so on_error logs them at Debug rather than
// Error.
bool is_disconnect(const boost::system::error_code& error)
{
    return error == boost::asio::error::eof || error == boost::asio::error::broken_pipe ||
           error == boost::asio::error::connection_reset;
}

} // namespace

cf_task_t::cf_task_t(cf_inventory_t& inventory, ox::Application app)
    : cf_ipc_link_t(max_message_size), inventory_(inventory), app_(app)
{
}

cf_task_t::~cf_task_t()
{
    log(cf_log_t::Debug, "Destroyed");
    // close_channels may throw, and an exception leaving a destructor would end the program, so it
    // is caught here.
    try {
        close_channels();
    } catch (const std::exception&) {
        // The descriptors are released with the sockets either way.
    }
}

std::string cf_task_t::name() const
{
    return cf_enum_lex(app_) + "-" + std::to_string(pid_);
}

bool cf_task_t::debug_ipc() const
{
    return cf_debug_ipc(inventory_);
}

void cf_task_t::log(int level, const std::string& text) const
{
    // The level is tested before name() builds its string, so suppressed lines cost no formatting.
    if (cf_log_t::level_ <= level)
        cf_log(static_cast<cf_log_t::level_t>(level), name() + ": " + text);
}

bool cf_task_t::advance(cf_task_event_t event)
{
    const cf_task_move_t move = cf_task_move(state_, event);
    // An impossible move is logged but otherwise treated like ignore: the state stays and false is
    // returned.
    if (move.kind == cf_task_move_t::impossible)
        log(cf_log_t::Error, std::string("Impossible event: ") + cf_task_event_name(event) + " while " +
                                 cf_task_state_name(state_));
    if (move.kind != cf_task_move_t::act)
        return false;
    state_ = move.next;
    return true;
}

void cf_task_t::attach(int pid, std::shared_ptr<socket_t> ipc, std::shared_ptr<socket_t> log)
{
    // A second attach finds the task past created, which the table marks impossible, so it is
    // logged and nothing is taken over.
    if (!advance(cf_task_event_t::attached))
        return;
    pid_ = pid;
    log_socket_ = std::move(log);
    read_log();
    cf_ipc_link_t::attach(std::move(ipc));
    async_read_len();
    // The lambda captures a raw this; the scoped_connection member disconnects it when the task is
    // destroyed.
    shutdown_connection_ = inventory_.shutdown_signal().connect([this] { terminate(); });
    inventory_.appinfo_hub().report_switch_on(app_, pid_);
    on_started();
    // The reaper's callback holds a shared pointer, so the task lives at least until its process
    // is reaped.
    inventory_.cemetery().wait_for(pid_, [self = task_ptr()](ox::ErrorCode code, bool shutting_down) {
        self->handle_termination(code, shutting_down);
    });
}

void cf_task_t::read_log()
{
    // The streambuf is capped at max_log_line, so a longer line ends this read with not_found
    // instead of growing the buffer.
    boost::asio::async_read_until(*log_socket_, log_buffer_, '\n',
                                  [self = task_ptr()](const boost::system::error_code& error, std::size_t bytes) {
                                      self->handle_read_log(error, bytes);
                                  });
}

void cf_task_t::handle_read_log(const boost::system::error_code& error, std::size_t bytes)
{
    // Once close_channels has closed the log socket, a handler still queued stops here without
    // reading again.
    if (!log_socket_ || !log_socket_->is_open())
        return;
    if (!error) {
        // bytes counts up to and including the line feed, which is dropped: for "abc\n" bytes is 4
        // and 3 characters are relayed, while a lone "\n" (bytes 1) keeps its length of 1 and
        // relay_log passes it as is.
        relay_log(bytes, bytes > 1 ? bytes - 1 : bytes);
        return read_log();
    }
    // Example: a component writing 100 KiB without a line feed is relayed as one 64 KiB piece here
    // and the remainder on a later read.
    if (error == boost::asio::error::not_found) {
        // The buffer is full without a line feed: relay what there is as one line.
        relay_log(log_buffer_.size(), log_buffer_.size());
        return read_log();
    }
    // operation_aborted comes from the socket being closed or the read cancelled, which whoever
    // did that already handles.
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error == boost::asio::error::eof)
        log(cf_log_t::Debug, "Log disconnected");
    else
        log(cf_log_t::Error, "Log: " + error.message());
    // Any other end of standard error also closes the IPC link and, if the task was silent or
    // talking, starts the escort.
    close_channels();
    if (advance(cf_task_event_t::link_failed))
        start_escort();
}

void cf_task_t::relay_log(std::size_t bytes, std::size_t line_length)
{
    const std::string_view line(static_cast<const char*>(log_buffer_.data().data()), line_length);
    // A component relays texts of others (file names, mail, web users): escaped,
    // they can neither forge a line of the log nor drive the terminal that
    // shows it. A line that is only its line feed stays that line feed.
    cf_log_child(log_tag(app_), pid_, line == "\n" ? std::string(line) : cf_escape_name(line));
    // Only this line's bytes, line feed included, are consumed; data read past it stays for the
    // next async_read_until, which completes at once if it already holds a line feed.
    log_buffer_.consume(bytes);
}

void cf_task_t::async_send_message(const google::protobuf::Message& message)
{
    // ByteSizeLong gives the serialized size up front, so an oversized message is replaced before
    // the link sees it.
    if (!sent_stand_in(message, message.ByteSizeLong()))
        cf_ipc_link_t::async_send_message(message);
}

bool cf_task_t::sent_stand_in(const google::protobuf::Message& message, std::size_t size)
{
    // The callback writes cf_oversized_stand_in's warnings under this task's name, with the same
    // level test as log().
    const auto stand_in = cf_oversized_stand_in(message, size, max_message_size, [this](const std::string& text) {
        if (cf_log_t::level_ <= cf_log_t::Warning)
            cf_log(cf_log_t::Warning, name() + ": " + text);
    });
    if (stand_in)
        cf_ipc_link_t::async_send_message(*stand_in);
    return stand_in != nullptr;
}

void cf_task_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    // Taken before advance turns silent into talking, so the reload hookup below is made on the
    // first frame only.
    const bool first = state_ == cf_task_state_t::silent;
    if (!advance(cf_task_event_t::message))
        return;
    // A component is sent SIGHUP only once it has spoken.
    if (first)
        reload_connection_ = inventory_.monitor().reload_signal().connect(
            [this](const std::set<ox::Application>& apps) { on_reload(apps); });
    // Any std::exception from the subclass's handler ends the conversation through halt instead of
    // propagating to the caller.
    try {
        handle_message(stream);
    } catch (const std::exception& error) {
        log(cf_log_t::Error, std::string("IPC: ") + cf_what(error));
        halt();
    }
}

void cf_task_t::on_error(const boost::system::error_code& error)
{
    if (is_disconnect(error))
        log(cf_log_t::Debug, "Task disconnected");
    else
        log(cf_log_t::Error, "IPC: " + error.message());
    halt();
}

void cf_task_t::halt()
{
    // The link closes in every state, but the escort starts only from silent or talking; later,
    // the table ignores link_failed, so repeated failures start no second timer.
    close();
    if (advance(cf_task_event_t::link_failed))
        start_escort();
}

void cf_task_t::on_reload(const std::set<ox::Application>& apps)
{
    // Only talking tasks act on reload; the hookup is made on the first frame, so silent ones
    // never receive the signal.
    if (!apps.contains(app_) || !advance(cf_task_event_t::reload))
        return;
    // Within this window an exit with EC_OK counts as expected in classify.
    reload_deadline_ = std::chrono::steady_clock::now() + inventory_.timings().reload_window;
    send_signal(SIGHUP, "SIGHUP sent");
}

void cf_task_t::terminate()
{
    if (!advance(cf_task_event_t::terminate))
        return;
    send_signal(SIGTERM, "SIGTERM sent");
    // The escort starts right after SIGTERM, so a process that ignores it is killed once the
    // escort time runs out.
    start_escort();
}

void cf_task_t::send_signal(int signal, const char* text)
{
    // The result is ignored: the process may be gone, and the reaper reports it.
    ::kill(pid_, signal);
    log(cf_log_t::Debug, text);
}

void cf_task_t::start_escort()
{
    // Every caller gets here only by moving into escorted or terminating, and no event leads back,
    // so the timer is made once per task.
    escort_timer_ = std::make_unique<boost::asio::steady_timer>(inventory_.io_service());
    escort_timer_->expires_after(inventory_.timings().escort);
    escort_timer_->async_wait(
        [self = task_ptr()](const boost::system::error_code& error) { self->handle_escort_timeout(error); });
    // The hub hears of the switch-off when the escort starts, not when the process is reaped.
    inventory_.appinfo_hub().report_switch_off(app_, pid_);
}

void cf_task_t::handle_escort_timeout(const boost::system::error_code& error)
{
    // error is set when handle_termination cancels the wait; an expiry after the end is ignored by
    // the table.
    if (error || !advance(cf_task_event_t::escort_expired))
        return;
    send_signal(SIGKILL, "SIGKILL sent");
}

void cf_task_t::handle_termination(ox::ErrorCode code, bool shutting_down)
{
    log(cf_log_t::Debug, "Terminated " + std::to_string(code) + " (" + cf_error_text(code) + ")");
    // Kept because advance overwrites the state, and classify needs to know whether the end
    // followed SIGTERM.
    const cf_task_state_t before = state_;
    if (!advance(cf_task_event_t::ended))
        return;
    // Cancelling runs the escort handler at once with an error, so it sends no SIGKILL and
    // releases its hold on the task now, not after the escort time.
    if (escort_timer_) {
        boost::system::error_code error;
        escort_timer_->cancel(error);
        if (error)
            throw boost::system::system_error(error, "cancel");
    }
    start_drain();
    on_terminated(shutting_down, code);
    // During shutdown the end is neither classified nor reported, so neither the hub nor the
    // monitor is told of it.
    if (shutting_down)
        return;
    code = classify(before, code);
    cf_appinfo_hub_t::report_terminated(app_, pid_, code);
    inventory_.monitor().on_task_terminated(app_, code);
}

void cf_task_t::start_drain()
{
    // A log already closed, for example after its end of file, needs no drain.
    if (!log_socket_ || !log_socket_->is_open())
        return;
    drain_timer_ = std::make_unique<boost::asio::steady_timer>(inventory_.io_service());
    drain_timer_->expires_after(inventory_.timings().log_drain);
    // The weak pointer lets the task be destroyed while the wait runs; destroying the task
    // destroys the timer, which cancels the wait.
    drain_timer_->async_wait([weak = std::weak_ptr(task_ptr())](const boost::system::error_code& error) {
        const std::shared_ptr<cf_task_t> self = weak.lock();
        if (error || !self || !self->log_socket_->is_open())
            return;
        self->log(cf_log_t::Debug, "Log closed: still open after the process ended");
        self->close_channels();
    });
}

ox::ErrorCode cf_task_t::classify(cf_task_state_t before, ox::ErrorCode code)
{
    // A component killed after the escort expired did not stop as planned.
    if (before == cf_task_state_t::terminating) {
        // Example: after SIGTERM, an exit with EC_OK or EC_APP_TERMINATED becomes EC_OK, and any
        // other code is passed on.
        if (code != ox::EC_OK && code != ox::EC_APP_TERMINATED)
            return code;
        log(cf_log_t::Debug, "Planned termination");
        return ox::EC_OK;
    }
    if (code != ox::EC_OK)
        return code;
    // Outside terminating, an exit with EC_OK is expected only from APP_UPDATE or before
    // reload_deadline_; the deadline is then reset, so one reload excuses one such exit.
    if (app_ == ox::APP_UPDATE || std::chrono::steady_clock::now() < reload_deadline_) {
        log(cf_log_t::Debug, "Expected termination");
        reload_deadline_ = std::chrono::steady_clock::time_point::min();
        return ox::EC_OK;
    }
    log(cf_log_t::Debug, "Unexpected termination with 0 (Success)");
    return ox::EC_UNEXPECTED_ERROR;
}

// The default does nothing; a subclass overrides it to act when its process ends.
void cf_task_t::on_terminated(bool, ox::ErrorCode) {}

void cf_task_t::close_channels()
{
    // The log socket is absent before attach, hence the check.
    if (log_socket_)
        log_socket_->close();
    close();
}
