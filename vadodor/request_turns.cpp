/*
 * Round-robin queue of per-user turns. await appends a turn to the user's deque and puts a newly
 * waiting user at the end of line_. post keeps at most one serve_next queued on the io_context;
 * that callback checks the weak token, so it does nothing once the keeper is destroyed.
 */
#include "vadodor/request_turns.h"

#include <boost/asio/post.hpp>

void cf_request_turns_t::await(uid_t uid, turn_t turn)
{
    std::deque<turn_t>& turns = waiting_[uid];
    if (turns.empty())
        line_.push_back(uid);
    turns.push_back(std::move(turn));
    post();
}

void cf_request_turns_t::serve_next()
{
    // Cleared first, so that the post inside serve_first can queue the next round.
    posted_ = false;
    while (!line_.empty())
        if (serve_first())
            break;
}

bool cf_request_turns_t::serve_first()
{
    const uid_t uid = line_.front();
    line_.pop_front();
    auto user = waiting_.find(uid);
    turn_t turn = std::move(user->second.front());
    user->second.pop_front();
    if (user->second.empty())
        waiting_.erase(user);
    else
        line_.push_back(uid);
    post();
    return turn();
}

void cf_request_turns_t::post()
{
    if (posted_ || line_.empty())
        return;
    posted_ = true;
    boost::asio::post(io_, [this, alive = alive_token_] {
        if (alive.lock())
            serve_next();
    });
}
