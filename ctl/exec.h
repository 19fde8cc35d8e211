#pragma once
// One shell command run on the remote host over one "session" channel: what
// it writes and how it ends, for a subclass that gives it a command and a
// use for its output. A command counts as failed when it wrote to standard
// error, stayed silent past its limit or ran past its time; its exit status
// decides nothing, unless the subclass judges it by its exit too.
// Only the steps that it takes once (its channel opened, the command
// started, its end of output) and its standard output are signs of life:
// endless standard error or requests of the server keep no command alive.
// A command given up before its end (out of time, its output unwanted, its
// handler destroyed) is killed on the remote host before its channel closes:
// a closed channel reaches no remote process that never writes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ctl/ssh_session_pool.h"

namespace ox::ssh::io {
class timer_impl_t;
}

// The most of a command's standard error that is kept: the messages of a few
// failures, each with a path as long as a path can be. What a server sends
// beyond it is dropped as it comes.
inline constexpr std::size_t oc_exec_stderr_limit = 16 << 10;

class oc_exec_t : public oc_ssh_session_pool_t::session_handler_t {
public:
    using session_t = oc_ssh_session_pool_t::session_t;

    ~oc_exec_t() override;

    std::int32_t priority() const override { return priority_; }
    // Its channel is asked for. Once the command has shown no sign of life
    // for `silence_limit` while its output was not paused, or has run for
    // its time limit, it has failed: finish() is called if it was not yet,
    // the command is killed, its channel (if open) closed and `done` called.
    void start(boost::asio::io_context& loop, std::chrono::milliseconds silence_limit,
               std::function<void()> done) override;
    // Sends "exec" with the command on `session`.
    void run(std::unique_ptr<session_t> session) override;

    const std::string& command() const { return command_; }
    // The command as messages name it, escaped.
    const std::string& shown() const { return shown_; }
    // The command wrote to standard error or ran out of time; judged by its
    // exit, also when it ended otherwise than with exit status 0 (a signal,
    // another status, no exit report at all).
    bool failed() const;
    // The command stayed silent past its limit or ran past its time.
    bool timed_out() const { return timed_out_; }
    // The reason of a failure: "Scan timeout expired" for a command out of time;
    // else the last "<program>: ...: <reason>" part of the standard-error
    // text (its first oc_exec_stderr_limit bytes), or that text trimmed;
    // without one the exit description; else "No exit status" for a command
    // judged by its exit, and empty for another.
    std::string error_text() const;
    // Warning "Exec '<shown>': <reason>", the reason escaped (the remote
    // host's standard error is part of it).
    void warn(const std::string& reason) const;

protected:
    // How a command's end is judged: by its output alone (a listing's
    // non-zero status is a normal end), or by its exit as well, for a command
    // whose output is only whole when it ends well (a killed remote session
    // leaves nothing of its own to say so).
    enum class judged_t { by_output, by_exit };

    // `shown` names the command in messages, escaped as they print it; the
    // command itself, escaped, when empty. `time_limit` bounds the whole
    // run from start(), paused output included (none when zero).
    oc_exec_t(std::int32_t priority, std::string command, std::string shown = "",
              std::chrono::milliseconds time_limit = {}, judged_t judged = judged_t::by_output);

    // A chunk of the command's standard output.
    virtual void output(const char* data, std::size_t n) = 0;
    // The output is complete; called once: at its end, or, for a command
    // judged by its exit, when its channel closes (after the exit report).
    virtual void finish() = 0;

    // Warning "Exec '<shown>': " and the error text.
    void warn_failed() const { warn(error_text()); }
    // While paused, the command's output waits on the remote side.
    void pause_output();
    void resume_output();
    // Kills the command and closes the channel before the command has
    // ended: finish() is not called, the done callback is. For a handler
    // that wants no more output.
    void abandon();

private:
    // Throws std::runtime_error "Exec '<command>' failed" when the server refuses.
    void handle_exec_reply(bool success) override;
    void handle_exit_status(std::uint32_t status) override;
    void handle_exit_signal(const std::string& signal, bool core_dumped, const std::string& message) override;
    void handle_data(const char* data, std::size_t n, std::uint32_t type) override;
    void handle_eof() override;
    void handle_close(ox::ssh::connection::data_queue_t undelivered) override;
    void handle_error(const boost::system::error_code& error,
                      ox::ssh::connection::data_queue_t undelivered) override;
    // (Re)starts the wait for the next sign of the command, unless paused.
    void watch_silence();
    void stop_watching();
    void stop_clocks();
    void run_out_of_time();
    // finish(), unless it was called or the command abandoned.
    void finish_once();
    // Asks the server to kill the command's processes (the server signals
    // the process group of the command's shell), unless the command has
    // already ended, and closes the channel.
    void end_remotely();

    std::int32_t priority_;
    std::string command_;
    judged_t judged_;
    std::string shown_;
    std::function<void()> done_;
    std::unique_ptr<session_t> session_;
    std::chrono::milliseconds silence_limit_{0};
    // Only with a silence limit.
    std::unique_ptr<ox::ssh::io::timer_impl_t> silence_;
    std::chrono::milliseconds time_limit_;
    // Only with a time limit.
    std::unique_ptr<ox::ssh::io::timer_impl_t> deadline_;
    bool paused_ = false;
    bool timed_out_ = false;
    std::optional<std::string> stderr_;
    std::optional<std::uint32_t> exit_status_;
    std::optional<std::string> exit_description_;
    bool finished_ = false;
};

// The error text of a command whose standard error said `text`.
std::string oc_stderr_reason(const std::string& text);
