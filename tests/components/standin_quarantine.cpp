/*
 * Keeps quarantined files as QEntry records with their bytes in memory, all in one chunk: add
 * reads and unlinks the threatened file, then stores its entry under a counter id. answer serves
 * the quarantine conversation and replies to each operation with the request's serial and any
 * error code from operate. operate finds the entry by entry and chunk id under the mutex; a cure
 * only records a failed attempt, while a delete or a successful restore erases the entry.
 */
#include "standin_quarantine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>

#include "common/error.h"
#include "common/full_io.h"
#include "standin_send.h"

namespace {

using request_t = fc::ClientMessage;
using reply_t = fc::ServerMessage;

// The one chunk that holds every entry.
const char* const chunk = "standin";

// Must run right after the failing system call, before anything else can change errno.
ox::ErrorCode code_of_errno()
{
    return cf_proto_code(boost::system::error_code(errno, boost::system::system_category()));
}

reply_t reply(reply_t::ServerMessageTag tag)
{
    reply_t message;
    message.set_tag(tag);
    return message;
}

} // namespace

ox::ErrorCode standin_take_file(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The content is assigned before the checks, so a file that cannot be opened gives empty
    // content and EC_NO_SUCH_ENTRY and is never unlinked.
    if (!in.is_open() || in.bad())
        return ox::EC_NO_SUCH_ENTRY;
    if (::unlink(path.c_str()) != 0)
        return code_of_errno();
    return ox::EC_OK;
}

ox::QEntry standin_qentry_of(const ox::FileThreat& threat, const std::string& entry_id, const std::string& chunk_id)
{
    ox::QEntry entry;
    entry.set_entry_id(entry_id);
    entry.set_chunk_id(chunk_id);
    entry.set_restore_path(threat.report().object());
    entry.set_creation_time(static_cast<std::uint64_t>(std::time(nullptr)));
    *entry.mutable_report() = threat.report();
    *entry.mutable_stat() = threat.stat();
    if (threat.has_who())
        *entry.mutable_who() = threat.who();
    entry.set_detection_time(threat.detection_time());
    entry.set_origin(threat.origin());
    return entry;
}

ox::ErrorCode standin_restore_file(const std::string& content, const ox::FileStat& stat, const std::string& path)
{
    // Only the permission, setuid, setgid and sticky bits of the recorded mode are kept (0100644
    // gives 0644), and a stat without a mode gives 0600; the process umask still applies to these
    // bits.
    const mode_t mode = stat.has_mode() ? stat.mode() & 07777 : 0600;
    // O_EXCL makes open fail with EEXIST on an existing path, so a restore never overwrites a
    // file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return code_of_errno();
    boost::system::error_code error;
    cf_write_all(fd, content.data(), content.size(), error);
    ::close(fd);
    return error ? cf_proto_code(error) : ox::EC_OK;
}

ox::ErrorCode standin_quarantine_t::add(const ox::FileThreat& threat)
{
    std::string content;
    if (ox::ErrorCode code = standin_take_file(threat.report().object(), content); code != ox::EC_OK)
        return code;
    std::lock_guard<std::mutex> lock(mutex_);
    // Ids count up from 1 and are never reused, even after an erase, so an entry id names one
    // entry for the life of the quarantine.
    kept_.push_back({standin_qentry_of(threat, std::to_string(next_id_++), chunk), std::move(content)});
    return ox::EC_OK;
}

bool standin_quarantine_t::answer(int fd, const request_t& request)
{
    switch (request.tag()) {
        case request_t::SUBSCRIBE_TO_QUARANTINE:
            list(fd);
            return true;
        case request_t::UNSUBSCRIBE_FROM_QUARANTINE:
            standin_send(fd, reply(reply_t::QUARANTINE_UNSUBSCRIBED));
            return true;
        case request_t::DELETE_QENTRY_REQUEST:
        case request_t::RESTORE_QENTRY_REQUEST:
        case request_t::CURE_QENTRY_REQUEST: {
            reply_t response = reply(reply_t::QUARANTINE_OP_RESPONSE);
            response.set_serial(request.serial());
            if (ox::ErrorCode code = operate(request); code != ox::EC_OK)
                response.mutable_error()->set_code(code);
            standin_send(fd, response);
            return true;
        }
        default:
            return false;
    }
}

// Every entry in one notification that also ends the listing.
void standin_quarantine_t::list(int fd)
{
    // The listing is sent even when it is empty, with list_result set, so each subscribe gets
    // exactly one notification.
    reply_t listing = reply(reply_t::QUARANTINE_NOTIFICATION);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const kept_t& kept : kept_)
            *listing.add_entries() = kept.entry;
    }
    listing.set_list_result(ox::EC_OK);
    standin_send(fd, listing);
}

ox::ErrorCode standin_quarantine_t::operate(const request_t& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Both ids must match: the right entry id with another chunk id gives EC_RECORD_NOT_FOUND.
    auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const kept_t& candidate) {
        return candidate.entry.entry_id() == request.entry_id() && candidate.entry.chunk_id() == request.chunk_id();
    });
    if (kept == kept_.end())
        return ox::EC_RECORD_NOT_FOUND;
    // A cure keeps the entry and records the attempt in its history, so later listings show it.
    if (request.tag() == request_t::CURE_QENTRY_REQUEST) {
        ox::QEntryOperation& operation = *kept->entry.add_history();
        operation.set_action(ox::QENTRY_ACTION_CURE);
        operation.set_action_time(static_cast<std::uint64_t>(std::time(nullptr)));
        operation.set_result(ox::EC_CAN_NOT_BE_CURED);
        return ox::EC_CAN_NOT_BE_CURED;
    }
    if (request.tag() == request_t::RESTORE_QENTRY_REQUEST) {
        const std::string& path = request.restore_path().empty() ? kept->entry.restore_path() : request.restore_path();
        // A failed restore returns before the erase, so the entry and its bytes stay for another
        // try.
        if (ox::ErrorCode code = standin_restore_file(kept->content, kept->entry.stat(), path); code != ox::EC_OK)
            return code;
    }
    // Reached only by a delete or a successful restore.
    kept_.erase(kept);
    return ox::EC_OK;
}
