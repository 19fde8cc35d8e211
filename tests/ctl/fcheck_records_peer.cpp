/*
 * Plays a file checker over a Unix socket for tests: the server runs serve for each accepted
 * connection, which reads framed client messages until a read fails, records each one under the
 * mutex and offers it to the optional script before the built-in answer. answer picks a handler by
 * tag: list the threats, act on one threat, list the quarantine entries, or act on one entry. Tags
 * with no handler get no reply. The handlers read the public threats, entries, refused_entries and
 * list_result, and a threat operation appends to the stored threat's history, so a later listing
 * shows it.
 */
#include "fcheck_records_peer.h"

#include <algorithm>

#include "standin_frame.h"
#include "standin_threats.h"

namespace {

using request_t = fc::ClientMessage;
using reply_t = fc::ServerMessage;

// Builds a server message that carries only its tag; the handlers fill in the rest, and the bare
// form is the empty notification that closes a threat list.
reply_t reply(reply_t::ServerMessageTag tag)
{
    reply_t message;
    message.set_tag(tag);
    return message;
}

} // namespace

fcheck_records_peer_t::fcheck_records_peer_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

std::vector<fc::ClientMessage> fcheck_records_peer_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can go through it while serve keeps appending under the lock.
    return requests_;
}

std::vector<fc::ClientMessage> fcheck_records_peer_t::requests(fc::ClientMessage::ClientMessageTag tag) const
{
    std::vector<fc::ClientMessage> kept;
    // Takes the locked copy first, so the lock is already released while filtering; with no
    // request of that tag the result is empty.
    for (const auto& request : requests())
        if (request.tag() == tag)
            kept.push_back(request);
    return kept;
}

void fcheck_records_peer_t::serve(int fd)
{
    // The loop ends when read_frame returns false, for example once the tool closes its end.
    for (request_t request; read_frame(fd, request);) {
        {
            // The lock is released before the script runs, so a script may call requests() without
            // blocking on this non-recursive mutex.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        // The built-in answer goes out when no script is set or when the script returns false.
        if (!script || !script(fd, request))
            answer(fd, request);
    }
}

void fcheck_records_peer_t::answer(int fd, const request_t& request)
{
    // Held for the whole reply, so the handlers must not call requests(), which would lock the
    // same mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    switch (request.tag()) {
        case request_t::SUBSCRIBE_TO_THREATS: return list_threats(fd);
        case request_t::CURE_THREAT_REQUEST:
        case request_t::QUARANTINE_THREAT_REQUEST:
        case request_t::DELETE_THREAT_REQUEST:
        case request_t::IGNORE_THREAT_REQUEST: return operate_on_threat(fd, request);
        case request_t::SUBSCRIBE_TO_QUARANTINE: return list_entries(fd);
        case request_t::UNSUBSCRIBE_FROM_QUARANTINE: return write_frame(fd, reply(reply_t::QUARANTINE_UNSUBSCRIBED));
        case request_t::DELETE_QENTRY_REQUEST:
        case request_t::RESTORE_QENTRY_REQUEST:
        case request_t::CURE_QENTRY_REQUEST: return operate_on_entry(fd, request);
        default: return;
    }
}

// The whole list, then the empty notification that closes it.
void fcheck_records_peer_t::list_threats(int fd)
{
    reply_t list = reply(reply_t::THREATS_NOTIFICATION);
    for (const auto& threat : threats)
        *list.add_threats() = threat;
    // With no threats only the bare closing notification is written, which the tool reads as an
    // empty list.
    if (list.threats_size() > 0)
        write_frame(fd, list);
    write_frame(fd, reply(reply_t::THREATS_NOTIFICATION));
}

void fcheck_records_peer_t::operate_on_threat(int fd, const request_t& request)
{
    reply_t response = reply(reply_t::THREATS_OP_RESPONSE);
    // The request's serial is echoed, so the response can be matched to its request.
    response.set_serial(request.serial());
    auto threat = std::find_if(threats.begin(), threats.end(), [&](const ox::FileThreat& known) {
        return known.threat_id() == request.threat_id();
    });
    if (threat == threats.end()) {
        response.mutable_error()->set_code(ox::EC_RECORD_NOT_FOUND);
        return write_frame(fd, response);
    }
    // The stored threat itself gains the history entry, so the notification below and any later
    // listing both show the operation.
    ox::FileOperation& operation = *threat->add_history();
    operation.set_action(standin_threat_action(request.tag()));
    operation.set_action_time(0);
    operation.set_result(ox::EC_OK);
    write_frame(fd, response);
    reply_t changed = reply(reply_t::THREATS_NOTIFICATION);
    *changed.add_threats() = *threat;
    write_frame(fd, changed);
}

// One notification per entry; the last one also ends the list.
void fcheck_records_peer_t::list_entries(int fd)
{
    // The bound i + 1 < size cannot underflow on an empty list. For example, with 3 entries,
    // entries 0 and 1 go out here and entry 2 goes out with the list result; with none, only an
    // empty notification carrying the result is sent.
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        reply_t one = reply(reply_t::QUARANTINE_NOTIFICATION);
        *one.add_entries() = entries[i];
        write_frame(fd, one);
    }
    reply_t last = reply(reply_t::QUARANTINE_NOTIFICATION);
    if (!entries.empty())
        *last.add_entries() = entries.back();
    last.set_list_result(list_result);
    write_frame(fd, last);
}

void fcheck_records_peer_t::operate_on_entry(int fd, const request_t& request)
{
    reply_t response = reply(reply_t::QUARANTINE_OP_RESPONSE);
    response.set_serial(request.serial());
    bool known = std::any_of(entries.begin(), entries.end(), [&](const ox::QEntry& entry) {
        return entry.entry_id() == request.entry_id() && entry.chunk_id() == request.chunk_id();
    });
    // Refusal is checked first, so a refused id gets "Permission denied" even when it is unknown.
    // An entry counts as known only if both its entry id and its chunk id match.
    if (refused_entries.count(request.entry_id()))
        response.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
    else if (!known)
        response.mutable_error()->set_code(ox::EC_RECORD_NOT_FOUND);
    write_frame(fd, response);
}
