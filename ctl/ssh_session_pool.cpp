/*
 * Runs each remote command on a session channel of its own over one SSH connection. submit starts
 * a handler at once while fewer than the channel limit run, and otherwise queues it under its
 * negated priority. start marks the command as opening, starts the handler's clock and asks the
 * server for a channel. opened hands the handler its session. done, which the handler calls,
 * defers the handler's deletion and removes its entry. It then starts the highest waiting command,
 * or fires the free and then the idle signal.
 */
#include "ctl/ssh_session_pool.h"

#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "common/name_escape.h"
#include "ssh/channel_params.h"
#include "ssh/delete_later.h"
#include "ssh/error.h"

using ox::ssh::connection::channel_descriptor_t;
using ox::ssh::connection::connection_t;

oc_ssh_session_pool_t::oc_ssh_session_pool_t(boost::asio::io_context& loop,
                                             std::unique_ptr<ox::ssh::transport::transport_layer_t> transport,
                                             std::uint32_t channel_limit, std::chrono::milliseconds silence_limit,
                                             std::chrono::milliseconds alive_interval)
    : loop_(loop), connection_(std::make_unique<connection_t>(loop, this, std::move(transport))),
      channel_limit_(channel_limit), silence_limit_(silence_limit)
{
    connection_->keep_alive(alive_interval, oc_ssh_alive_count_max);
}

oc_ssh_session_pool_t::~oc_ssh_session_pool_t()
{
    // The commands close their channels while the connection still lives.
    free_.disconnect_all_slots();
    // Slots are dropped first, so the teardown below reaches no subscriber of the free or idle
    // signal.
    idle_.disconnect_all_slots();
    waiting_.clear();
    running_.clear();
    given_up_.clear();
    connection_.reset();
}

void oc_ssh_session_pool_t::submit(std::unique_ptr<session_handler_t> handler)
{
    if (running_.size() < channel_limit_) {
        // running_ is a std::list, so this iterator stays valid while other commands are inserted
        // or erased; the callbacks of start keep it.
        running_.push_front({std::move(handler)});
        start(running_.begin());
        return;
    }
    // Priorities 5 and 1 become keys -5 and -1, so 5 sorts first; an equal priority joins the back
    // of its deque, keeping order.
    const std::int32_t key = -handler->priority();
    waiting_[key].push_back(std::move(handler));
    ++waiting_count_;
}

std::size_t oc_ssh_session_pool_t::free_channels() const
{
    // Waiting commands count as taken. With a limit of 4, 3 running and 2 waiting, this gives 0,
    // so pump queues nothing more.
    const std::size_t taken = running_.size() + waiting_count_;
    return taken < channel_limit_ ? channel_limit_ - taken : 0;
}

void oc_ssh_session_pool_t::start(running_t::iterator command)
{
    // Set before the request, so a done that comes before the server's answer moves the command to
    // given_up_ instead of erasing it.
    command->opening = true;
    // The handler starts before the channel is asked for, so its silence limit also covers a
    // channel that never opens.
    command->handler->start(loop_, silence_limit_, [this, command] { done(command); });
    connection_->open_channel(
        ox::ssh::connection::channel::client::session_open_request(ox::ssh::default_channel_params()),
        [this, command](std::uint32_t reason, std::string description, boost::asio::const_buffer data,
                        std::unique_ptr<channel_descriptor_t> descriptor) {
            opened(command, reason, description, data, std::move(descriptor));
        });
}

void oc_ssh_session_pool_t::opened(running_t::iterator command, std::uint32_t reason, const std::string& description,
                                   boost::asio::const_buffer data, std::unique_ptr<channel_descriptor_t> descriptor)
{
    command->opening = false;
    if (!command->handler) {
        // Given up: its failure is told; the channel closes with its descriptor.
        given_up_.erase(command);
        return;
    }
    // A nonzero reason is the server's refusal code, turned into text through the open-failure
    // category.
    if (reason != 0) {
        const boost::system::error_code error(static_cast<int>(reason), ox::ssh::open_channel_failure_category());
        throw std::runtime_error("session: " + error.message()
                                 + (description.empty() ? "" : " (" + cf_escape_name(description) + ")"));
    }
    auto session = std::make_unique<session_t>(loop_, std::move(descriptor), command->handler.get(), data.data(),
                                               data.size());
    command->handler->run(std::move(session));
}

void oc_ssh_session_pool_t::done(running_t::iterator command)
{
    // The handler is on the stack: it calls this from its own close handling.
    ox::ssh::util::delete_later(loop_, command->handler);
    // splice keeps the iterator that opened captured valid, now pointing into given_up_.
    if (command->opening)
        // The server's answer to the open finds it there.
        given_up_.splice(given_up_.end(), running_, command);
    else
        running_.erase(command);
    // free_ fires only when no waiting command took the freed slot.
    if (waiting_.empty()) {
        // A slot may give the channel new work.
        free_();
        if (is_idle())
            idle_();
        return;
    }
    // The first key is the highest priority, and the front of its deque the oldest of them.
    auto highest = waiting_.begin();
    std::unique_ptr<session_handler_t> next = std::move(highest->second.front());
    highest->second.pop_front();
    --waiting_count_;
    if (highest->second.empty())
        waiting_.erase(highest);
    running_.push_front({std::move(next)});
    start(running_.begin());
}

void oc_ssh_session_pool_t::close()
{
    connection_->disconnect(static_cast<std::uint32_t>(ox::ssh::disconnect_reason_t::by_application), "Goodbye");
}

void oc_ssh_session_pool_t::handle_channel_open(const std::string& type, boost::asio::const_buffer,
                                                connection_t::open_answer_t answer)
{
    const std::string description = "Channel type '" + type + "' is not supported";
    // The refusal is posted, so it is answered later from the loop and not within this call.
    boost::asio::post(loop_, [answer = std::move(answer), description] {
        answer(static_cast<std::uint32_t>(ox::ssh::open_channel_failure_t::unknown_channel_type), description, "",
               ox::ssh::default_channel_params());
    });
}

void oc_ssh_session_pool_t::handle_global_request(const std::string&, boost::asio::const_buffer,
                                                  connection_t::request_answer_t answer)
{
    boost::asio::post(loop_, [answer = std::move(answer)] { answer(false, ""); });
}

void oc_ssh_session_pool_t::handle_error(const boost::system::error_code& error)
{
    throw boost::system::system_error(error, "SSH connection");
}
