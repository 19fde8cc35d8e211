#pragma once
// The requests of a server's clients, served in turns by the user each peer
// runs as: every turn of the event loop delivers one request, of the user
// next in line, so that a user's many connections and deep pipelines hold
// another user's request behind at most one of its own for each user that
// waits, never behind all of them. A user's connections take their turns in
// the order they came. A request whose connection has gone takes no turn:
// the user next in line is served in its place. Only for the event-loop
// thread.

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <boost/asio/io_context.hpp>

class cf_request_turns_t {
public:
    // Serves one request; false when there was none to serve any more (its
    // connection has gone), and the next turn comes at once.
    using turn_t = std::function<bool()>;

    explicit cf_request_turns_t(boost::asio::io_context& io) : io_(io) {}
    cf_request_turns_t(const cf_request_turns_t&) = delete;
    cf_request_turns_t& operator=(const cf_request_turns_t&) = delete;

    // Calls `turn` in a later turn of the event loop, when `uid`'s turn has
    // come; never once the keeper is gone. A connection waits with at most
    // one request at a time; one that ends meanwhile lets its turn pass.
    void await(uid_t uid, turn_t turn);

private:
    // Serves the users in line, each put back at the end while it waits with
    // more, until one request has been served or nobody waits.
    void serve_next();
    // Calls the turn of the user first in line and puts it back at the end
    // while it waits with more; what the turn returns.
    bool serve_first();
    // Posts serve_next, unless it is posted already or nobody waits.
    void post();

    boost::asio::io_context& io_;
    std::map<uid_t, std::deque<turn_t>> waiting_;
    // The users that wait, in the order of their next turns.
    std::deque<uid_t> line_;
    bool posted_ = false;
    // Expires with the keeper, so that a turn posted before its end finds it
    // gone; made with it, as the repeat log's, so that no smart pointer is
    // first made while descriptors may be short.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    const std::weak_ptr<int> alive_token_ = alive_;
};
