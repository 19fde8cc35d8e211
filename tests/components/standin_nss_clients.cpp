/*
 * Serves the NSS client protocol for threats and quarantine entries, one thread per connection.
 * Tests fill the store with add_threat, scan_volumes and add_entry; a client that subscribes gets
 * the current list, an empty notification that closes it, and then each change. Operations on a
 * threat or entry are answered with a response to the asker, followed by a notification of the
 * changed record to every subscriber. mutex_ guards all state; answer() holds it for the whole
 * request, so the helpers it calls expect it to be held, and a script may take a request before
 * the default answer.
 */
#include "standin_nss_clients.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "common/error.h"
#include "standin_fcheck_proxy.h"
#include "standin_frame.h"
#include "standin_quarantine.h"
#include "standin_send.h"

namespace {

using request_t = nss::ClientMessage;
using reply_t = nss::ServerMessage;

// The chunk that holds the entries the stand-in quarantines itself.
const char* const chunk = "nss";

reply_t reply(reply_t::ServerMessageTag tag)
{
    reply_t message;
    message.set_tag(tag);
    return message;
}

std::uint64_t now()
{
    // Seconds since the epoch, the unit of every detection and action time here.
    return static_cast<std::uint64_t>(std::time(nullptr));
}

ox::FileAction threat_action(request_t::ClientMessageTag tag)
{
    switch (tag) {
        case request_t::CURE_THREAT_REQUEST: return ox::FILE_ACTION_CURE;
        case request_t::QUARANTINE_THREAT_REQUEST: return ox::FILE_ACTION_QUARANTINE;
        case request_t::DELETE_THREAT_REQUEST: return ox::FILE_ACTION_DELETE;
        // IGNORE_THREAT_REQUEST, like any other tag, maps to the ignore action.
        default: return ox::FILE_ACTION_IGNORE;
    }
}

ox::QEntryAction entry_action(request_t::ClientMessageTag tag)
{
    switch (tag) {
        case request_t::DELETE_QENTRY_REQUEST: return ox::QENTRY_ACTION_DELETE;
        case request_t::RESTORE_QENTRY_REQUEST: return ox::QENTRY_ACTION_RESTORE;
        case request_t::RESCAN_QENTRY_REQUEST: return ox::QENTRY_ACTION_RESCAN;
        // CURE_QENTRY_REQUEST and any other tag that reaches operate_on_entry map to the cure
        // action.
        default: return ox::QENTRY_ACTION_CURE;
    }
}

} // namespace

standin_nss_clients_t::standin_nss_clients_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

standin_nss_clients_t::~standin_nss_clients_t()
{
    // Destroying the server first stops its serving threads before the state they use is
    // destroyed, whatever the order of the members.
    server_.reset();
}

void standin_nss_clients_t::add_threat(const ox::FileThreat& threat)
{
    std::lock_guard<std::mutex> lock(mutex_);
    threats_.push_back(threat);
    reply_t notification = reply(reply_t::THREATS_NOTIFICATION);
    *notification.add_threat() = threat;
    // The notification leaves under the same lock, so subscribers see threats in the order they
    // were stored.
    show(notification);
}

void standin_nss_clients_t::scan_volumes(const std::string& dir)
{
    std::error_code error;
    // The walk stops at the first error; files that are not regular, cannot be read or are clean
    // are skipped.
    for (std::filesystem::recursive_directory_iterator walk(dir, error), end; !error && walk != end;
         walk.increment(error)) {
        ox::FileThreat threat;
        if (!walk->is_regular_file() || !standin_scan_report(walk->path().string(), *threat.mutable_report()) ||
            !standin_infected(threat.report()))
            continue;
        threat.set_threat_id(next_threat_++);
        threat.set_detection_time(now());
        standin_file_stat(walk->path().string(), *threat.mutable_stat());
        threat.set_origin(ox::APP_LINUX_NSS);
        threat.set_origin_pid(::getpid());
        add_threat(threat);
    }
}

void standin_nss_clients_t::add_entry(const ox::QEntry& entry, const std::string& content)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The bytes are kept with the entry so that a restore can write them back.
    entries_.push_back({entry, content});
    reply_t notification = reply(reply_t::QUARANTINE_NOTIFICATION);
    *notification.add_entries() = entry;
    show(notification);
}

std::vector<nss::ClientMessage> standin_nss_clients_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void standin_nss_clients_t::serve(int fd)
{
    for (request_t request; read_frame(fd, request);) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        if (!script || !script(fd, request))
            answer(fd, request);
    }
    // A closed connection leaves both subscriber sets, so show() never writes to its descriptor,
    // which may be reused.
    std::lock_guard<std::mutex> lock(mutex_);
    threat_subscribers_.erase(fd);
    quarantine_subscribers_.erase(fd);
}

void standin_nss_clients_t::answer(int fd, const request_t& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    switch (request.tag()) {
        case request_t::SUBSCRIBE_TO_THREATS: return list_threats(fd);
        case request_t::UNSUBSCRIBE_FROM_THREATS: threat_subscribers_.erase(fd); return;
        case request_t::SUBSCRIBE_TO_QUARANTINE: return list_entries(fd);
        case request_t::UNSUBSCRIBE_FROM_QUARANTINE: quarantine_subscribers_.erase(fd); return;
        case request_t::QUARANTINE_THREAT_REQUEST:
        case request_t::DELETE_THREAT_REQUEST:
        case request_t::CURE_THREAT_REQUEST:
        case request_t::IGNORE_THREAT_REQUEST: return operate_on_threat(fd, request);
        // Every tag not listed above is treated as an operation on a quarantine entry.
        default: return operate_on_entry(fd, request);
    }
}

// The whole list, then the empty notification that closes it.
void standin_nss_clients_t::list_threats(int fd)
{
    threat_subscribers_.insert(fd);
    reply_t list = reply(reply_t::THREATS_NOTIFICATION);
    for (const ox::FileThreat& threat : threats_)
        *list.add_threat() = threat;
    // An empty store sends only the closing notification, never an empty list before it.
    if (list.threat_size() > 0)
        standin_send(fd, list);
    standin_send(fd, reply(reply_t::THREATS_NOTIFICATION));
}

void standin_nss_clients_t::list_entries(int fd)
{
    quarantine_subscribers_.insert(fd);
    reply_t list = reply(reply_t::QUARANTINE_NOTIFICATION);
    for (const kept_entry_t& kept : entries_)
        *list.add_entries() = kept.entry;
    if (list.entries_size() > 0)
        standin_send(fd, list);
    standin_send(fd, reply(reply_t::QUARANTINE_NOTIFICATION));
}

void standin_nss_clients_t::operate_on_threat(int fd, const request_t& request)
{
    reply_t response = reply(reply_t::THREATS_OP_RESPONSE);
    response.set_serial(request.serial());
    // A linear search that takes the first threat with a matching id.
    auto threat = std::find_if(threats_.begin(), threats_.end(),
                               [&](const ox::FileThreat& known) { return known.threat_id() == request.threat_id(); });
    if (threat == threats_.end()) {
        response.mutable_error()->set_code(ox::EC_RECORD_NOT_FOUND);
        return standin_send(fd, response);
    }
    ox::ErrorCode result = ox::EC_OK;
    if (request.tag() == request_t::CURE_THREAT_REQUEST)
        result = cure_result;
    // A file that is already gone (ENOENT) counts as deleted; any other unlink error becomes the
    // result, converted with cf_proto_code.
    if (request.tag() == request_t::DELETE_THREAT_REQUEST && ::unlink(threat->report().object().c_str()) != 0 &&
        errno != ENOENT)
        result = cf_proto_code(boost::system::error_code(errno, boost::system::system_category()));
    if (request.tag() == request_t::QUARANTINE_THREAT_REQUEST)
        quarantine(*threat);
    // The history records every operation, failed ones included, with their result.
    ox::FileOperation& operation = *threat->add_history();
    operation.set_action(threat_action(request.tag()));
    operation.set_action_time(now());
    operation.set_result(result);
    if (result != ox::EC_OK)
        response.mutable_error()->set_code(result);
    standin_send(fd, response);
    // Subscribers get the threat with its new history entry, after the asker has its response.
    reply_t notification = reply(reply_t::THREATS_NOTIFICATION);
    *notification.add_threat() = *threat;
    show(notification);
}

// A file that cannot be taken is quarantined without its bytes.
void standin_nss_clients_t::quarantine(const ox::FileThreat& threat)
{
    std::string content;
    standin_take_file(threat.report().object(), content);
    // The new entry's id is next_entry_ as decimal text in the "nss" chunk; later operations must
    // name both to find it.
    entries_.push_back({standin_qentry_of(threat, std::to_string(next_entry_++), chunk), content});
}

void standin_nss_clients_t::operate_on_entry(int fd, const request_t& request)
{
    reply_t response = reply(reply_t::QUARANTINE_OP_RESPONSE);
    response.set_serial(request.serial());
    // An entry is found only when both its entry id and its chunk id match the request.
    auto kept = std::find_if(entries_.begin(), entries_.end(), [&](const kept_entry_t& candidate) {
        return candidate.entry.entry_id() == request.entry_id() && candidate.entry.chunk_id() == request.chunk_id();
    });
    if (kept == entries_.end()) {
        response.mutable_error()->set_code(ox::EC_RECORD_NOT_FOUND);
        return standin_send(fd, response);
    }
    const ox::ErrorCode result = apply(request, *kept);
    if (result != ox::EC_OK)
        response.mutable_error()->set_code(result);
    standin_send(fd, response);
    reply_t notification = reply(reply_t::QUARANTINE_NOTIFICATION);
    *notification.add_entries() = kept->entry;
    show(notification);
    // A deleted or restored file leaves the quarantine once its outcome is shown.
    bool gone = result == ox::EC_OK && (request.tag() == request_t::DELETE_QENTRY_REQUEST ||
                                        request.tag() == request_t::RESTORE_QENTRY_REQUEST);
    if (gone)
        entries_.erase(kept);
}

ox::ErrorCode standin_nss_clients_t::apply(const request_t& request, kept_entry_t& kept)
{
    ox::QEntryOperation& operation = *kept.entry.add_history();
    operation.set_action(entry_action(request.tag()));
    operation.set_action_time(now());
    ox::ErrorCode result = ox::EC_OK;
    if (request.tag() == request_t::RESTORE_QENTRY_REQUEST) {
        // A restore path in the request overrides the one stored with the entry.
        const std::string& path = request.has_restore_path() ? request.restore_path() : kept.entry.restore_path();
        operation.set_restore_path(path);
        // The kept bytes are written back with the entry's stored stat; a failure becomes the
        // result, and the entry then stays in the quarantine.
        result = standin_restore_file(kept.content, kept.entry.stat(), path);
    }
    // The file has not changed: a rescan finds what the first scan found.
    if (request.tag() == request_t::RESCAN_QENTRY_REQUEST)
        *operation.mutable_rescan_report() = kept.entry.report();
    if (request.tag() == request_t::CURE_QENTRY_REQUEST)
        result = cure_result;
    operation.set_result(result);
    return result;
}

void standin_nss_clients_t::show(const reply_t& notification)
{
    // Any notification other than a threats notification goes to the quarantine subscribers.
    const std::set<int>& subscribers =
        notification.tag() == reply_t::THREATS_NOTIFICATION ? threat_subscribers_ : quarantine_subscribers_;
    for (int subscriber : subscribers)
        standin_send(subscriber, notification);
}
