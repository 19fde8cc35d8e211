/*
 * Serves the MailD client protocol, one thread per connection. Each thread keeps a message_t per
 * serial in which data CHECKs accumulate; a CHECK without data closes the message and gets the
 * verdict built from standin_scan_object and standin_infected. A CANCEL or an ALARM-refused
 * message is dropped instead. Every request is recorded under mutex_ before it is handled, so
 * requests() may be called from the test thread.
 */
#include "standin_maild.h"

#include <map>

#include "standin_fcheck_proxy.h"
#include "standin_frame.h"

namespace {

using client_t = md::ClientMessage;
using server_t = md::ServerMessage;

struct message_t {
    std::string data;
    // Set once the ALARM has gone out; the later data of that serial is then dropped until its
    // closing CHECK or a CANCEL erases it.
    bool refused = false;
};

server_t verdict(std::uint32_t serial, const std::string& data)
{
    server_t answer;
    answer.set_tag(server_t::READY);
    answer.set_serial(serial);
    ox::ScanReport report = standin_scan_object("message", data);
    if (standin_infected(report)) {
        answer.mutable_rule_set()->add_rule()->mutable_action()->mutable_reject();
        *answer.mutable_mime_scan_report()->add_match()->mutable_virus()->add_item() = report.virus(0);
    }
    const std::string cue = "standin-modify";
    // Only the first occurrence of the cue is replaced, on a copy; without the cue, no data field
    // is set.
    if (auto at = data.find(cue); at != std::string::npos)
        answer.set_data(std::string(data).replace(at, cue.size(), "standin-modified"));
    return answer;
}

} // namespace

standin_maild_t::standin_maild_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

std::vector<md::ClientMessage> standin_maild_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void standin_maild_t::serve(int fd)
{
    std::map<std::uint32_t, message_t> messages;
    for (client_t request; read_frame(fd, request);) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        // operator[] creates the entry for the first CHECK of a new serial.
        message_t& message = messages[request.serial()];
        if (request.tag() == client_t::CANCEL || message.refused) {
            if (!request.has_data() || request.tag() == client_t::CANCEL)
                messages.erase(request.serial());
            continue;
        }
        if (!request.has_data()) {
            // The hook runs on this connection's thread with no lock held, so it may block to hold
            // back the verdict.
            if (before_verdict)
                before_verdict();
            write_frame(fd, verdict(request.serial(), message.data));
            messages.erase(request.serial());
            continue;
        }
        message.data += request.data();
        // The whole accumulated message is searched, so a cue split across two CHECKs is still
        // found; a refused message never reaches this point again, so only one ALARM leaves per
        // message.
        if (message.data.find("standin-alarm") != std::string::npos) {
            message.refused = true;
            server_t alarm;
            alarm.set_tag(server_t::ALARM);
            alarm.set_serial(request.serial());
            alarm.mutable_error()->set_code(ox::EC_PERMISSION_DENIED);
            write_frame(fd, alarm);
        }
    }
}
