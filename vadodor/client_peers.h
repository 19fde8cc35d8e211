#pragma once
// The clients of one server by user: how many connections each user holds,
// with a cap for every user but root, so that one user cannot take the
// descriptors that everybody else and the components need; how many bytes of
// answers and notifications each user leaves unread over all its
// connections, with a bound, so that one user cannot grow the daemon by
// asking for large answers on many connections; every line that a user's
// requests and connections make the daemon log, counted instead of logged
// while one user repeats them, so that one user cannot fill the log either;
// and the turns in which the users' requests are served
// (cf_request_turns_t). Only for the event-loop thread.

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "common/log.h"
#include "vadodor/repeat_log.h"
#include "vadodor/request_turns.h"

class cf_client_peers_t : public std::enable_shared_from_this<cf_client_peers_t> {
public:
    // One admitted client: its credentials, read from its socket, and its
    // place in its user's count, given back when it is destroyed.
    class peer_t {
    public:
        peer_t(std::shared_ptr<cf_client_peers_t> peers, uid_t uid, pid_t pid);
        ~peer_t();
        peer_t(const peer_t&) = delete;
        peer_t& operator=(const peer_t&) = delete;

        uid_t uid() const { return uid_; }
        pid_t pid() const { return pid_; }
        // Logs `line` (which names the connection) at `level`, unless this
        // user's connections logged a line of the same `reason` lately.
        void log_error(cf_log_t::level_t level, const std::string& line, const std::string& reason) const;
        // Calls `turn` when this peer's user has its next turn
        // (cf_request_turns_t::await).
        void await_turn(cf_request_turns_t::turn_t turn) const;

        // Whether this peer may queue `bytes` more for its client: when its
        // user leaves nothing unread (one frame of any allowed size always
        // goes), or the user's total stays within unread_limit.
        bool may_hold(std::size_t bytes) const;
        // Counts `bytes` queued for this peer's client, and those written.
        void hold(std::size_t bytes);
        void release(std::size_t bytes);
        // What this peer's user leaves unread over all its connections.
        std::size_t user_unread() const;

    private:
        std::shared_ptr<cf_client_peers_t> peers_;
        uid_t uid_;
        pid_t pid_;
        // This peer's part of its user's unread bytes, given back at its end.
        std::size_t held_ = 0;
    };

    // `server` begins every line of the peers' own; the counts of repeated
    // lines are timed on `io` until `shutdown`.
    cf_client_peers_t(boost::asio::io_context& io, boost::signals2::signal<void()>& shutdown, std::string server)
        : server_(std::move(server)), repeats_(io, shutdown), turns_(io)
    {
    }

    // The peer of an accepted socket; none when its user already holds as
    // many connections as a user may (logged, once per burst).
    std::unique_ptr<peer_t> admit(int socket);
    // Logs the counts of the errors and refusals that were only counted.
    void flush() { repeats_.flush(); }

    // How many connections a user other than root may hold: 64, and no more
    // than an eighth of the process's descriptor limit.
    static std::size_t cap();

    // What one user may leave unread over all its connections: room for a
    // few large answers, whole, to clients that read them at their pace.
    static constexpr std::size_t unread_limit = 64 * 1024 * 1024;

private:
    // What one user holds.
    struct user_t {
        std::size_t connections = 0;
        std::size_t unread = 0;
    };

    void leave(uid_t uid);
    // The kind of a repeated line: "<server>: uid <uid>: <reason>".
    std::string kind(uid_t uid, const std::string& reason) const;

    const std::string server_;
    std::map<uid_t, user_t> users_;
    cf_repeat_log_t repeats_;
    cf_request_turns_t turns_;
};
