#pragma once
// The one SSH connection of a remote scan and the remote commands run on it,
// each on a "session" channel of its own: at most the channel limit run at
// once, the others wait by priority (highest first, in order within one).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/core/noncopyable.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "ssh/connection.h"
#include "ssh/session.h"

// How long the server may stay silent before it is asked whether it is
// alive, and how many such requests may stay unanswered in a row, as
// OpenSSH's ServerAliveInterval and ServerAliveCountMax.
inline constexpr std::chrono::milliseconds oc_ssh_alive_interval = std::chrono::seconds(15);
inline constexpr unsigned oc_ssh_alive_count_max = 3;

class oc_ssh_session_pool_t : boost::noncopyable, public ox::ssh::connection::connection_t::delegate_t {
public:
    using session_t = ox::ssh::connection::channel::client::session_t;

    // One remote command. Its silence counts from start(), when the pool asks
    // for its channel: a command whose channel does not open, or whose output
    // then stays silent, longer than `silence_limit` (none when zero) has
    // failed. It calls `done` once, when its channel has closed or when it
    // gives up before the channel opened (run() is then never called).
    class session_handler_t : public session_t::delegate_t {
    public:
        virtual std::int32_t priority() const = 0;
        virtual void start(boost::asio::io_context& loop, std::chrono::milliseconds silence_limit,
                           std::function<void()> done) = 0;
        // The channel is open: the command runs on `session`.
        virtual void run(std::unique_ptr<session_t> session) = 0;
    };

    // Starts the connection service over the authenticated `transport`; each
    // command gets `silence_limit` (none when zero). When nothing has come
    // from the server for `alive_interval`, it is asked for a reply; after
    // oc_ssh_alive_count_max such requests in a row unanswered the connection
    // has failed (the pool then throws as for any failure of the connection).
    oc_ssh_session_pool_t(boost::asio::io_context& loop,
                          std::unique_ptr<ox::ssh::transport::transport_layer_t> transport, std::uint32_t channel_limit,
                          std::chrono::milliseconds silence_limit = {},
                          std::chrono::milliseconds alive_interval = oc_ssh_alive_interval);
    ~oc_ssh_session_pool_t() override;

    // Runs `handler` now, or queues it while the channels are all in use.
    // A channel that cannot be opened throws "session: ..." from the event loop.
    void submit(std::unique_ptr<session_handler_t> handler);
    // That of each command (none when zero).
    std::chrono::milliseconds silence_limit() const { return silence_limit_; }
    // Nothing runs and nothing waits.
    bool is_idle() const { return running_.empty() && waiting_.empty(); }
    // How many more commands would start at once rather than wait.
    std::size_t free_channels() const;
    // Says "Goodbye" (SSH_DISCONNECT_BY_APPLICATION) to the server.
    void close();
    // `slot` runs each time a command is done and no waiting one takes its
    // channel, before the idle signal.
    boost::signals2::connection connect_free(std::function<void()> slot) { return free_.connect(std::move(slot)); }
    // `slot` runs each time the last running command is done and nothing waits.
    boost::signals2::connection connect_idle(std::function<void()> slot) { return idle_.connect(std::move(slot)); }

private:
    struct command_t {
        std::unique_ptr<session_handler_t> handler;
        // Its channel is asked for and not yet answered.
        bool opening = false;
    };
    using running_t = std::list<command_t>;

    void start(running_t::iterator command);
    void opened(running_t::iterator command, std::uint32_t reason, const std::string& description,
                boost::asio::const_buffer data, std::unique_ptr<ox::ssh::connection::channel_descriptor_t> descriptor);
    void done(running_t::iterator command);

    // The server's opens are refused and its global requests not handled.
    void handle_channel_open(const std::string& type, boost::asio::const_buffer data,
                             ox::ssh::connection::connection_t::open_answer_t answer) override;
    void handle_global_request(const std::string& name, boost::asio::const_buffer data,
                               ox::ssh::connection::connection_t::request_answer_t answer) override;
    // Throws a system error with the context "SSH connection".
    void handle_error(const boost::system::error_code& error) override;

    boost::asio::io_context& loop_;
    std::unique_ptr<ox::ssh::connection::connection_t> connection_;
    std::uint32_t channel_limit_;
    std::chrono::milliseconds silence_limit_;
    // The commands that own a channel now, the newest first.
    running_t running_;
    // Commands given up while their channel was asked for, until the server
    // answers: a channel that opens then is closed at once.
    running_t given_up_;
    // By negated priority, so that the first key is the highest priority.
    std::map<std::int32_t, std::deque<std::unique_ptr<session_handler_t>>> waiting_;
    std::size_t waiting_count_ = 0;
    boost::signals2::signal<void()> free_;
    boost::signals2::signal<void()> idle_;
};
