/*
 * Keeps one scan request message that the setters fill and that is resent for every file with a
 * fresh serial and path. Options set before a scan_file call therefore apply to it and to every
 * later one. Each reply is parsed into one reused message and checked for its tag, serial and
 * report. The report then goes with its serial to the delegate. Link errors are passed with the
 * peer name to oc_throw_link_error.
 */
#include "ctl/se_connector.h"

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"

namespace {

const std::string peer = "ScanEngine";

} // namespace

oc_se_connector_t::oc_se_connector_t() : cf_ipc_link_t(0x4000000)
{
    // The tag is set only once; scan_file changes only the serial and the path.
    pending_.set_tag(se::ClientMessage::SCAN_FILE_REQUEST);
}

oc_se_connector_t::~oc_se_connector_t() = default;

std::shared_ptr<oc_se_connector_t> oc_se_connector_t::connect(boost::asio::io_context& io,
                                                              const std::string& socket_path)
{
    return create(oc_connect_explicit(io, peer, socket_path, "Cannot connect to ScanEngine"));
}

std::shared_ptr<oc_se_connector_t> oc_se_connector_t::create(oc_local_socket_t&& socket)
{
    // The constructor is private, so the object is made with new rather than std::make_shared.
    return oc_start_link(std::shared_ptr<oc_se_connector_t>(new oc_se_connector_t), std::move(socket));
}

void oc_se_connector_t::set_scan_timeout(std::uint32_t milliseconds)
{
    request().set_scan_timeout_ms(milliseconds);
}

void oc_se_connector_t::set_packer_max_level(std::uint32_t level)
{
    request().set_packer_max_level(level);
}

void oc_se_connector_t::set_archive_max_level(std::uint32_t level)
{
    request().set_archive_max_level(level);
}

void oc_se_connector_t::set_mail_max_level(std::uint32_t level)
{
    request().set_mail_max_level(level);
}

void oc_se_connector_t::set_container_max_level(std::uint32_t level)
{
    request().set_container_max_level(level);
}

void oc_se_connector_t::set_max_compression_ratio(std::uint32_t ratio)
{
    request().set_max_compression_ratio(ratio);
}

void oc_se_connector_t::set_heuristic_analysis(bool on)
{
    request().set_heuristic_analysis(on);
}

void oc_se_connector_t::set_cure(bool on)
{
    request().set_cure(on);
}

void oc_se_connector_t::set_shell_trace(bool on)
{
    request().set_shell_trace(on);
}

void oc_se_connector_t::set_list_clean_items(bool on)
{
    request().set_list_clean_items(on);
}

std::uint32_t oc_se_connector_t::scan_file(const std::string& path)
{
    // Serials start at 1 and go up by one per request. After the largest std::uint32_t value they
    // wrap to 0.
    std::uint32_t serial = next_serial_++;
    pending_.set_serial(serial);
    request().set_path(path);
    async_send_message(pending_);
    return serial;
}

void oc_se_connector_t::message_received(google::protobuf::io::ZeroCopyInputStream* stream)
{
    // Parsing replaces the whole earlier content of received_.
    if (!received_.ParseFromZeroCopyStream(stream))
        throw boost::system::system_error(cf_make_error_code(ox::EC_BAD_MESSAGE_FORMAT));
    if (received_.tag() != se::ServerMessage::SCAN_FILE_RESULT)
        oc_throw_peer_fault(peer, cf_enum_lex(received_.tag()), ox::EC_UNEXPECTED_MESSAGE);
    if (!received_.has_serial() || !received_.has_scan_report())
        oc_throw_peer_fault(peer, cf_enum_lex(received_.tag()), ox::EC_PROTOCOL_VIOLATION);
    // release_scan_report gives the report to the delegate and leaves received_ without one. With
    // no delegate, the report stays in received_ until the next parse.
    if (delegate_)
        delegate_->on_result(std::unique_ptr<ox::ScanReport>(received_.release_scan_report()), received_.serial());
}

void oc_se_connector_t::on_error(const boost::system::error_code& error)
{
    oc_throw_link_error(error, peer);
}
