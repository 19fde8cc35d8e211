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

ox::ErrorCode standin_quarantine_t::add(const ox::FileThreat& threat)
{
    const std::string& path = threat.report().object();
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad())
        return ox::EC_NO_SUCH_ENTRY;
    if (::unlink(path.c_str()) != 0)
        return code_of_errno();
    std::lock_guard<std::mutex> lock(mutex_);
    kept_t kept{{}, std::move(content)};
    kept.entry.set_entry_id(std::to_string(next_id_++));
    kept.entry.set_chunk_id(chunk);
    kept.entry.set_restore_path(path);
    kept.entry.set_creation_time(static_cast<std::uint64_t>(std::time(nullptr)));
    *kept.entry.mutable_report() = threat.report();
    *kept.entry.mutable_stat() = threat.stat();
    kept.entry.set_detection_time(threat.detection_time());
    kept.entry.set_origin(threat.origin());
    kept_.push_back(std::move(kept));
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
    auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const kept_t& candidate) {
        return candidate.entry.entry_id() == request.entry_id() && candidate.entry.chunk_id() == request.chunk_id();
    });
    if (kept == kept_.end())
        return ox::EC_RECORD_NOT_FOUND;
    if (request.tag() == request_t::CURE_QENTRY_REQUEST) {
        ox::QEntryOperation& operation = *kept->entry.add_history();
        operation.set_action(ox::QENTRY_ACTION_CURE);
        operation.set_action_time(static_cast<std::uint64_t>(std::time(nullptr)));
        operation.set_result(ox::EC_CAN_NOT_BE_CURED);
        return ox::EC_CAN_NOT_BE_CURED;
    }
    if (request.tag() == request_t::RESTORE_QENTRY_REQUEST) {
        const std::string& path = request.restore_path().empty() ? kept->entry.restore_path() : request.restore_path();
        if (ox::ErrorCode code = restore(*kept, path); code != ox::EC_OK)
            return code;
    }
    kept_.erase(kept);
    return ox::EC_OK;
}

// A new file at `path` with the kept bytes and the original's permission bits;
// an existing file is left alone.
ox::ErrorCode standin_quarantine_t::restore(const kept_t& kept, const std::string& path)
{
    const mode_t mode = kept.entry.stat().has_mode() ? kept.entry.stat().mode() & 07777 : 0600;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return code_of_errno();
    boost::system::error_code error;
    cf_write_all(fd, kept.content.data(), kept.content.size(), error);
    ::close(fd);
    return error ? cf_proto_code(error) : ox::EC_OK;
}
