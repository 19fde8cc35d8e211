/*
 * Client of the file checker's proxy protocol. scan sends one request per path under an increasing
 * serial and keeps the path in pending_ until it is answered. Each PROXY_SCAN_RESPONSE is matched
 * by serial, removed, and handed to the delegate as a ScanReport. When the file checker sends only
 * an error, the report is built from the stored path. After the last pending scan is answered, the
 * delegate's on_idle runs; replies that are malformed or match no request throw a system_error
 * naming the tag.
 */
#include "ctl/fcheck_proxy.h"

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/scan_error.h"
#include "ctl/fcheck_client.h"

namespace {

// A reply that the proxy cannot take: a system error naming the peer and the tag.
[[noreturn]] void fail(ox::ErrorCode code, fc::ServerMessage::ServerMessageTag tag)
{
    // The message is "FileCheck: " followed by the tag's name, with the error code given as the
    // code.
    throw boost::system::system_error(cf_make_error_code(code), oc_fcheck_peer + ": " + cf_enum_lex(tag));
}

} // namespace

oc_fcheck_proxy_t::oc_fcheck_proxy_t(delegate_t& receiver) : cf_ipc_link_t(0x4000000), delegate_(receiver) {}

oc_fcheck_proxy_t::~oc_fcheck_proxy_t() = default;

std::shared_ptr<oc_fcheck_proxy_t> oc_fcheck_proxy_t::connect(boost::asio::io_context& io,
                                                              const std::string& socket_path, delegate_t& receiver)
{
    return oc_start_link(std::shared_ptr<oc_fcheck_proxy_t>(new oc_fcheck_proxy_t(receiver)),
                         oc_connect_local(io, socket_path));
}

void oc_fcheck_proxy_t::open_proxy(ox::Application origin, std::uint32_t pid, const fc::ProxyOptions& options)
{
    fc::ClientMessage request;
    request.set_tag(fc::ClientMessage::OPEN_PROXY_REQUEST);
    request.set_origin(origin);
    request.set_pid(pid);
    *request.mutable_proxy_options() = options;
    oc_fcheck_send(*this, request);
}

void oc_fcheck_proxy_t::scan(const std::string& path)
{
    fc::ClientMessage request;
    request.set_tag(fc::ClientMessage::PROXY_SCAN_REQUEST);
    request.set_serial(next_serial_);
    request.set_path(path);
    oc_fcheck_send(*this, request);
    // The serial is incremented only after the send, so the request and its pending entry share
    // one value. pending_bytes_ counts the path bytes held until their answers arrive.
    pending_.emplace(next_serial_++, path);
    pending_bytes_ += path.size();
}

void oc_fcheck_proxy_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    fc::ServerMessage message = oc_fcheck_parse(stream);
    switch (message.tag()) {
        case fc::ServerMessage::OPEN_PROXY_RESPONSE: return on_open_response(message);
        case fc::ServerMessage::PROXY_SCAN_RESPONSE: return on_scan_response(message);
        default: fail(ox::EC_UNEXPECTED_MESSAGE, message.tag());
    }
}

void oc_fcheck_proxy_t::on_open_response(const fc::ServerMessage& message)
{
    oc_fcheck_trace_received(message.tag(), " " + oc_reply_status(message.has_error(), message.error()));
    // An error record with code 0 reports success, as in the file checker's other answers.
    if (message.has_error())
        if (std::exception_ptr failure = cf_make_exception_ptr(message.error()))
            std::rethrow_exception(failure);
    delegate_.on_opened();
}

void oc_fcheck_proxy_t::on_scan_response(const fc::ServerMessage& message)
{
    oc_fcheck_trace_received(message.tag());
    // An answer needs a serial and either a report or an error; anything else is a protocol
    // violation.
    if (!message.has_serial() || (!message.has_scan_report() && !message.has_error()))
        fail(ox::EC_PROTOCOL_VIOLATION, message.tag());
    auto request = pending_.find(message.serial());
    // A serial that was never sent, or has already been answered, matches nothing and is refused.
    if (request == pending_.end())
        fail(ox::EC_INVALID_ARGUMENT, message.tag());
    // Answered before the delegate hears of it, so that it sees what is still pending.
    const std::string path = std::move(request->second);
    pending_.erase(request);
    pending_bytes_ -= path.size();
    // The file checker's own report is passed on as it is; only the error case uses the stored
    // path.
    if (message.has_scan_report()) {
        delegate_.on_report(message.scan_report());
    } else {
        ox::ScanReport report;
        report.set_object(path);
        // Only the error code is mapped into the report's scan error; the error's text is not
        // carried over.
        report.set_error(error_to_scan_error(cf_make_error_code(message.error().code())));
        delegate_.on_report(report);
    }
    // Checked after on_report, so a scan the delegate starts during on_report keeps the proxy from
    // reporting idle.
    if (pending_.empty())
        delegate_.on_idle();
}

void oc_fcheck_proxy_t::on_error(const boost::system::error_code& error)
{
    oc_throw_link_error(error, oc_fcheck_peer);
}
