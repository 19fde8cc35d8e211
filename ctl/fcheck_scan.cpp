/*
 * Drives one scan over the file checker's local socket. The setters fill the pending
 * START_SCAN_REQUEST, and start_scan subscribes to scan information on its first call, then sends
 * that request. The response's task id decides which notifications reach the delegate. Incoming
 * messages are parsed and dispatched by tag, and a malformed or unexpected message, a refused
 * start or a link error throws out of the event loop.
 */
#include "ctl/fcheck_scan.h"

#include <unistd.h>

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/fcheck_client.h"
#include "ctl/log_batch.h"
#include "ctl/utf8_repair.h"

namespace {

// The other side's name, put at the head of trace lines and passed to the error throwers.
const std::string peer = "FileCheck";

bool tracing()
{
    // Tracing is on when the log level is Debug or below, so trace texts are built only then.
    return cf_log_t::level_ <= cf_log_t::Debug;
}

std::string scan_info_trace(const fc::ServerMessage& message)
{
    // Each info shows as id:state, separated by spaces, with the final status after a finished
    // one's state, e.g. "(7:<state> 8:<state> <status>)".
    std::string text = peer + " --> SCAN_INFO_NOTIFICATION (";
    for (int i = 0; i < message.info_size(); ++i) {
        const fc::ScanInfo& info = message.info(i);
        text += (i ? " " : "") + std::to_string(info.task_id()) + ":" + cf_enum_lex(info.state());
        if (info.state() == fc::SCAN_STATE_FINISHED)
            text += " " + cf_enum_lex(info.result().final_status());
    }
    return text + ")";
}

} // namespace

// reset sets the tag, serial, origin and pid here, so a fresh object can start_scan with no
// further setup.
oc_fcheck_scan_t::oc_fcheck_scan_t() : cf_ipc_link_t(0x4000000)
{
    reset();
}

oc_fcheck_scan_t::~oc_fcheck_scan_t() = default;

std::shared_ptr<oc_fcheck_scan_t> oc_fcheck_scan_t::connect(boost::asio::io_context& io,
                                                            const std::string& socket_path)
{
    // The object is owned by a shared_ptr before the link starts, since self_ptr relies on
    // shared_from_this, which needs an owning shared_ptr.
    return oc_start_link(std::shared_ptr<oc_fcheck_scan_t>(new oc_fcheck_scan_t), oc_connect_local(io, socket_path));
}

void oc_fcheck_scan_t::set_actions(const fc::ActionSet& actions)
{
    *pending_.mutable_scan_request()->mutable_actions() = actions;
}

void oc_fcheck_scan_t::set_scan_timeout(std::uint32_t milliseconds)
{
    pending_.mutable_scan_request()->set_scan_timeout_ms(milliseconds);
}

void oc_fcheck_scan_t::set_heuristic_analysis(bool on)
{
    pending_.mutable_scan_request()->set_heuristic_analysis(on);
}

void oc_fcheck_scan_t::set_shell_trace(bool on)
{
    pending_.mutable_scan_request()->set_shell_trace(on);
}

void oc_fcheck_scan_t::set_packer_max_level(std::uint32_t level)
{
    pending_.mutable_scan_request()->set_packer_max_level(level);
}

void oc_fcheck_scan_t::set_archive_max_level(std::uint32_t level)
{
    pending_.mutable_scan_request()->set_archive_max_level(level);
}

void oc_fcheck_scan_t::set_mail_max_level(std::uint32_t level)
{
    pending_.mutable_scan_request()->set_mail_max_level(level);
}

void oc_fcheck_scan_t::set_container_max_level(std::uint32_t level)
{
    pending_.mutable_scan_request()->set_container_max_level(level);
}

void oc_fcheck_scan_t::set_max_compression_ratio(std::uint32_t ratio)
{
    pending_.mutable_scan_request()->set_max_compression_ratio(ratio);
}

void oc_fcheck_scan_t::send(const fc::ClientMessage& message)
{
    oc_fcheck_send(*this, message);
}

void oc_fcheck_scan_t::start_scan(const std::vector<std::string>& paths, const std::vector<std::string>& boot_devices,
                                  bool scan_processes)
{
    // The subscription is sent once per object and asks for clean, error and threat reports, which
    // on_scan_info hands to the delegate.
    if (!subscribed_) {
        fc::ClientMessage subscription;
        subscription.set_tag(fc::ClientMessage::SUBSCRIBE_TO_SCAN_INFO);
        fc::ScanInfoOptions& options = *subscription.mutable_info_options();
        options.set_report_clean(true);
        options.set_report_errors(true);
        options.set_report_threats(true);
        send(subscription);
        subscribed_ = true;
    }
    fc::ScanRequest& request = *pending_.mutable_scan_request();
    // Paths are appended to what the request already holds; only reset empties the lists, so a
    // second start_scan without reset sends the earlier paths as well.
    for (const auto& path : paths)
        request.add_included_path(path);
    for (const auto& device : boot_devices)
        request.add_boot_dev_path(device);
    request.set_scan_processes(scan_processes);
    send(pending_);
}

void oc_fcheck_scan_t::reset()
{
    // Until a START_SCAN_RESPONSE stores the new task's id, on_scan_info passes only infos whose
    // task id is 0.
    task_id_ = 0;
    pending_.set_tag(fc::ClientMessage::START_SCAN_REQUEST);
    pending_.set_serial(0);
    fc::ScanRequest& request = *pending_.mutable_scan_request();
    request.clear_included_path();
    request.clear_boot_dev_path();
    request.set_origin(ox::APP_COMMAND_LINE_TOOL);
    request.set_origin_pid(::getpid());
}

void oc_fcheck_scan_t::enumerate_disks()
{
    fc::ClientMessage message;
    message.set_tag(fc::ClientMessage::ENUMERATE_DISKS_REQUEST);
    send(message);
}

void oc_fcheck_scan_t::close()
{
    oc_close_socket(socket().get());
}

void oc_fcheck_scan_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    fc::ServerMessage message;
    // A message that does not parse throws EC_BAD_MESSAGE_FORMAT out of the receive path.
    if (!message.ParseFromZeroCopyStream(stream))
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT));
    switch (message.tag()) {
        case fc::ServerMessage::SCAN_INFO_NOTIFICATION: return on_scan_info(message);
        case fc::ServerMessage::ENUMERATE_DISKS_RESPONSE: return on_disks_response(message);
        case fc::ServerMessage::START_SCAN_RESPONSE: return on_start_scan_response(message);
        // Any other tag is reported with the peer's name and EC_UNEXPECTED_ERROR.
        default: oc_throw_unexpected(peer, cf_enum_lex(message.tag()), ox::EC_UNEXPECTED_ERROR);
    }
}

void oc_fcheck_scan_t::on_scan_info(fc::ServerMessage& message)
{
    if (tracing())
        cf_log(cf_log_t::Debug, scan_info_trace(message));
    // A notification carries many reports: their lines leave together.
    oc_log_batch_t batch;
    for (fc::ScanInfo& info : *message.mutable_info()) {
        // Infos of other tasks on the same subscription are skipped.
        if (info.task_id() != task_id_)
            continue;
        // Clean and error reports both go to on_report, clean ones first, each with its names
        // repaired in place before the call.
        for (auto* list : {info.mutable_clean(), info.mutable_error()}) {
            for (ox::ScanReport& report : *list) {
                repair_report_utf8(report);
                // delegate_ is used without a check, so set_delegate must have been called before
                // any message arrives.
                delegate_->on_report(report);
            }
        }
        for (ox::FileThreat& threat : *info.mutable_threat()) {
            repair_report_utf8(*threat.mutable_report());
            delegate_->on_threat(threat);
        }
        // on_finished comes after all of that info's reports and threats.
        if (info.state() == fc::SCAN_STATE_FINISHED)
            delegate_->on_finished(info.result().final_status());
    }
}

void oc_fcheck_scan_t::on_start_scan_response(const fc::ServerMessage& message)
{
    if (message.has_error()) {
        if (tracing())
            cf_log(cf_log_t::Debug,
                   peer + " --> START_SCAN_RESPONSE " + cf_escape_name(cf_error_text(message.error())));
        // A refused start ends the event loop with the checker's error code, and task_id_ keeps
        // its earlier value.
        throw boost::system::system_error(cf_make_error_code(message.error().code()));
    }
    if (tracing())
        cf_log(cf_log_t::Debug, peer + " --> START_SCAN_RESPONSE " + std::to_string(message.task_id()));
    task_id_ = message.task_id();
}

void oc_fcheck_scan_t::on_disks_response(const fc::ServerMessage& message)
{
    if (tracing()) {
        cf_log(cf_log_t::Debug, peer + " --> ENUMERATE_DISKS_RESPONSE size=" + std::to_string(message.disks_size()));
        for (const ox::Disk& disk : message.disks())
            cf_log(cf_log_t::Debug, "EnumerateDisk: " + disk.ShortDebugString());
    }
    delegate_->on_disks(message.disks());
}

void oc_fcheck_scan_t::on_error(const boost::system::error_code& error)
{
    // Link errors throw, tagged with the peer's name, rather than go to the delegate.
    oc_throw_link_error(error, peer);
}
