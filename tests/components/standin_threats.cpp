/*
 * Keeps the file checker's threats under counter ids and serves the threats conversation.
 * subscribe sends the current list and then an empty closing notification. An operation looks a
 * threat up by id, applies it, appends a history step and replies before showing the changed
 * threat to every subscriber. Requests with other tags go to the owned quarantine, which a
 * quarantine operation also fills.
 */
#include "standin_threats.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "common/error.h"
#include "standin_send.h"

namespace {

using request_t = fc::ClientMessage;
using reply_t = fc::ServerMessage;

reply_t reply(reply_t::ServerMessageTag tag)
{
    reply_t message;
    message.set_tag(tag);
    return message;
}

} // namespace

ox::FileAction standin_threat_action(request_t::ClientMessageTag tag)
{
    switch (tag) {
        case request_t::CURE_THREAT_REQUEST: return ox::FILE_ACTION_CURE;
        case request_t::QUARANTINE_THREAT_REQUEST: return ox::FILE_ACTION_QUARANTINE;
        case request_t::DELETE_THREAT_REQUEST: return ox::FILE_ACTION_DELETE;
        default: return ox::FILE_ACTION_IGNORE;
    }
}

void standin_threats_t::add(ox::FileThreat& threat)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The id is also written into the caller's threat, so the caller learns the id it was kept
    // under.
    threat.set_threat_id(next_id_++);
    threats_.push_back(threat);
    // Shown while the lock is held, so a concurrent subscribe either lists this threat or receives
    // its notification, never both and never neither.
    show(threat);
}

bool standin_threats_t::answer(int fd, const request_t& request)
{
    switch (request.tag()) {
        case request_t::SUBSCRIBE_TO_THREATS:
            subscribe(fd);
            return true;
        case request_t::UNSUBSCRIBE_FROM_THREATS:
            forget(fd);
            return true;
        case request_t::CURE_THREAT_REQUEST:
        case request_t::QUARANTINE_THREAT_REQUEST:
        case request_t::DELETE_THREAT_REQUEST:
        case request_t::IGNORE_THREAT_REQUEST:
            operate(fd, request);
            return true;
        default:
            return quarantine_.answer(fd, request);
    }
}

void standin_threats_t::forget(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.erase(fd);
}

void standin_threats_t::subscribe(int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    subscribers_.insert(fd);
    reply_t list = reply(reply_t::THREATS_NOTIFICATION);
    for (const ox::FileThreat& threat : threats_)
        *list.add_threats() = threat;
    // A list is sent only when it holds threats, so a subscriber with no threats gets only the
    // closing empty notification.
    if (list.threats_size() > 0)
        standin_send(fd, list);
    standin_send(fd, reply(reply_t::THREATS_NOTIFICATION));
}

// The answer first, then the threat with its longer history to every subscriber.
void standin_threats_t::operate(int fd, const request_t& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reply_t response = reply(reply_t::THREATS_OP_RESPONSE);
    response.set_serial(request.serial());
    auto threat = std::find_if(threats_.begin(), threats_.end(),
                               [&](const ox::FileThreat& known) { return known.threat_id() == request.threat_id(); });
    if (threat == threats_.end()) {
        response.mutable_error()->set_code(ox::EC_RECORD_NOT_FOUND);
        // An unknown id gets the error reply only, with no history step and no notification.
        return standin_send(fd, response);
    }
    const ox::ErrorCode result = apply(request.tag(), *threat);
    // Every operation is recorded whether or not it succeeds: a cure adds a FILE_ACTION_CURE step
    // with result EC_CAN_NOT_BE_CURED.
    ox::FileOperation& operation = *threat->add_history();
    operation.set_action(standin_threat_action(request.tag()));
    operation.set_action_time(static_cast<std::uint64_t>(std::time(nullptr)));
    operation.set_result(result);
    if (result != ox::EC_OK)
        response.mutable_error()->set_code(result);
    // The requester gets its response before the notification, which it also receives if it is
    // subscribed.
    standin_send(fd, response);
    show(*threat);
}

ox::ErrorCode standin_threats_t::apply(request_t::ClientMessageTag tag, const ox::FileThreat& threat)
{
    switch (tag) {
        case request_t::CURE_THREAT_REQUEST: return ox::EC_CAN_NOT_BE_CURED;
        case request_t::QUARANTINE_THREAT_REQUEST: return quarantine_.add(threat);
        case request_t::DELETE_THREAT_REQUEST:
            // A delete removes the file but keeps the threat, which now shows the delete in its
            // history.
            if (::unlink(threat.report().object().c_str()) != 0)
                return cf_proto_code(boost::system::error_code(errno, boost::system::system_category()));
            return ox::EC_OK;
        default: return ox::EC_OK;
    }
}

void standin_threats_t::show(const ox::FileThreat& threat)
{
    reply_t notification = reply(reply_t::THREATS_NOTIFICATION);
    *notification.add_threats() = threat;
    // Every caller holds mutex_, which guards subscribers_ during this loop.
    for (int subscriber : subscribers_)
        standin_send(subscriber, notification);
}
