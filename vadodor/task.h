#pragma once
// One running component process: the daemon's end of its IPC link, the relay
// of its standard error into the log, its reload and stop signals, and the
// counting of its end. A task is owned by its pending operations (log read,
// link, escort timer, the reaper's callback); the monitor holds it weakly.
// Its life is a cf_task_state_t; every event goes through `advance`.

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/signals2/connection.hpp>

#include "application.pb.h"
#include "common/basic_ipc_link.h"
#include "error.pb.h"
#include "vadodor/task_state.h"

class cf_inventory_t;

class cf_task_t : public cf_ipc_link_t {
public:
    using socket_t = boost::asio::local::stream_protocol::socket;

    // The largest frame a component may send or receive.
    static constexpr std::uint32_t max_message_size = 0x4000000;
    // A log line longer than this is relayed in pieces of this size, so that a
    // component writing without line feeds cannot grow the daemon's memory.
    static constexpr std::size_t max_log_line = 64 * 1024;

    cf_task_t(cf_inventory_t& inventory, ox::Application app);
    ~cf_task_t() override;

    // Takes over the started child: relays its log, reads its frames, reports
    // its switch-on and registers with the reaper (a child that has already
    // ended is classified inside this call). The task must be shared already.
    void attach(int pid, std::shared_ptr<socket_t> ipc, std::shared_ptr<socket_t> log);
    // Sends SIGTERM and starts the escort (SIGKILL when it expires); does
    // nothing while the escort runs or after the process has ended.
    void terminate();
    // Ends the conversation after a failure: closes the link and starts the
    // escort. The log relay goes on until the component's standard error
    // closes, so that its last lines (why it failed) are not lost, or until
    // the drain time after the process has ended.
    void halt();

    // "ScanEngine-1234": the component's text and the pid.
    std::string name() const;
    ox::Application app() const { return app_; }
    int pid() const { return pid_; }
    cf_task_state_t state() const { return state_; }
    // Attached, not stopping and not ended: the monitor need not start another.
    bool is_alive() const { return state_ == cf_task_state_t::silent || state_ == cf_task_state_t::talking; }
    // The process has ended and has been reaped.
    bool has_ended() const { return state_ == cf_task_state_t::ended; }
    // True when the link's messages are traced (Debug and the Root's debug_ipc).
    bool debug_ipc() const;
    // The daemon's parts, for the task's commands.
    cf_inventory_t& inventory() const { return inventory_; }
    // Queues the message as the link does; one too big for the link's frame
    // goes as its stand-in (cf_oversized_stand_in), and one whose type has
    // no error throws as the link does.
    void async_send_message(const google::protobuf::Message& message);
    // Sends the stand-in of `message`, which takes `size` bytes serialized
    // (or will once it is built), when it is too big for the link's frame;
    // false when it fits or its type has none.
    bool sent_stand_in(const google::protobuf::Message& message, std::size_t size);

protected:
    // Parses and answers one frame of the component; throws a std::exception to
    // end the conversation (logged as "IPC: ..." by the caller).
    virtual void handle_message(google::protobuf::io::ZeroCopyInputStream* stream) = 0;
    // Called once by attach, after reading has started.
    virtual void on_started() {}
    // Called once when the process has ended, before its end is classified.
    virtual void on_terminated(bool shutting_down, ox::ErrorCode code);
    virtual std::shared_ptr<cf_task_t> task_ptr() = 0;

private:
    void message_received(google::protobuf::io::ZeroCopyInputStream* stream) final;
    void on_error(const boost::system::error_code& error) final;

    // Moves the task on `event`; false when the event has no effect in the
    // current state (an impossible one is logged).
    bool advance(cf_task_event_t event);
    void read_log();
    void handle_read_log(const boost::system::error_code& error, std::size_t bytes);
    void relay_log(std::size_t bytes, std::size_t line_length);
    void on_reload(const std::set<ox::Application>& apps);
    void start_escort();
    void handle_escort_timeout(const boost::system::error_code& error);
    void handle_termination(ox::ErrorCode code, bool shutting_down);
    // Closes the channels that are still open once the drain time after the
    // end has passed; the wait does not hold the task.
    void start_drain();
    // The code the monitor and the hubs see for an end outside shutdown.
    ox::ErrorCode classify(cf_task_state_t before, ox::ErrorCode code);
    void close_channels();
    void send_signal(int signal, const char* text);
    void log(int level, const std::string& text) const;

    cf_inventory_t& inventory_;
    const ox::Application app_;
    cf_task_state_t state_ = cf_task_state_t::created;
    std::chrono::steady_clock::time_point reload_deadline_ = std::chrono::steady_clock::time_point::min();
    std::unique_ptr<boost::asio::steady_timer> escort_timer_;
    std::unique_ptr<boost::asio::steady_timer> drain_timer_;
    int pid_ = 0;
    std::shared_ptr<socket_t> log_socket_;
    boost::asio::streambuf log_buffer_{max_log_line};
    boost::signals2::scoped_connection reload_connection_;
    boost::signals2::scoped_connection shutdown_connection_;
};
