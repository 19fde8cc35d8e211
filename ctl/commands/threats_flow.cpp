/*
 * Drives the threats commands: action options become a mode and a set of pending ids, then one of
 * two subscriptions runs. Without an action, threats are printed as they arrive. With an action,
 * the list is collected until an empty notification closes it; the flow then subscribes again,
 * sends one operation per pending id and drops each id when its updated threat or its failure
 * arrives. known_threats_ is shared by all handlers, so a threat that was already seen and has not
 * changed is skipped. finish() closes the service and stops the loop once no work is left.
 */
#include "ctl/commands/threats_flow.h"

#include <charconv>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/log.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"

namespace po = boost::program_options;

namespace {

// One id of an action option: decimal, one leading "+" allowed, 32 bits.
std::uint32_t parse_threat_id(const std::string& piece)
{
    // Examples: "" and "-3" throw here. "+7" gives 7. "+", "7x", "7 " and "4294967296" (out of
    // range) throw below.
    if (piece.empty())
        throw std::runtime_error("Found empty threat ID");
    if (piece[0] == '-')
        throw std::runtime_error("Threat ID can't be negative: " + piece);
    const char* begin = piece.data() + (piece[0] == '+' ? 1 : 0);
    const char* end = piece.data() + piece.size();
    std::uint32_t id = 0;
    // from_chars itself takes no sign, so "++5" and "+-5" stay unreadable.
    auto [stop, error] = std::from_chars(begin, end, id);
    // stop != end catches trailing text, and the error covers overflow and non-digits.
    if (begin == end || *begin == '+' || error != std::errc() || stop != end)
        throw std::runtime_error("Bad threat ID " + piece);
    return id;
}

} // namespace

oc_threats_flow_t::oc_threats_flow_t(oc_block_variant_t variant) : variant_(variant) {}

oc_threats_flow_t::~oc_threats_flow_t() = default;

po::options_description oc_threats_flow_t::threats_options(const std::string& caption)
{
    auto options = oc_command_options(caption);
    // Each action option gets its own value semantic, so the notifier knows which mode it stands
    // for.
    auto action = [this](action_mode_t mode) {
        return po::value<std::string>()->notifier(
            [this, mode](const std::string& value) { prepare_threats_for_action(mode, value); });
    };
    options.add_options()
        ("Follow,f", po::bool_switch(&follow_), "output information as it is received")
        ("Cure", action(cure), "cure comma-separated threats ids | ALL")
        ("Quarantine", action(quarantine), "quarantine comma-separated threat ids | ALL")
        ("Delete", action(remove), "delete comma-separated threat ids | ALL")
        ("Ignore", action(ignore), "ignore comma-separated threat ids | ALL");
    oc_scan_options::add_debug(options, debug_);
    return options;
}

void oc_threats_flow_t::parse_command_line(const std::string& caption, int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(threats_options(caption), "_argument", argc, argv, 0);
    oc_handle_help(values, threats_options(caption), "");
    oc_handle_debug(debug_);
}

void oc_threats_flow_t::prepare_threats_for_action(action_mode_t mode, const std::string& value)
{
    // All four actions feed the same mode, so giving two different ones throws.
    if (action_mode_ != none)
        throw std::logic_error("Mutually exclusive options are not allowed");
    action_mode_ = mode;
    // "ALL" matches in any case; the ids then come from the service's list in get_threats.
    if (boost::iequals(value, "all")) {
        all_ = true;
        return;
    }
    // Splits on commas. Example "3,5": the piece "3" comes first, then find returns npos and
    // substr takes the rest, "5". "3," or "3,,5" gives an empty piece and throws; repeated ids
    // collapse in the set.
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type comma = value.find(',', start);
        pending_ids_.insert(parse_threat_id(value.substr(start, comma - start)));
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

void oc_threats_flow_t::subscribe_for_action()
{
    if (action_mode_ == none)
        threats_subscription_ = subscribe_to_threats([this](const threat_list_t& threats) { print_all_threats(threats); });
    else
        threats_subscription_ = subscribe_to_threats([this](const threat_list_t& threats) { get_threats(threats); });
}

void oc_threats_flow_t::print_all_threats(const threat_list_t& threats)
{
    for (const ox::FileThreat& threat : threats) {
        // Without this a resent list would print every threat again.
        if (known_threats_.unchanged(threat.threat_id(), threat))
            continue;
        // Without Follow only the threats that still need attention are shown.
        bool needs_attention = threat.history().empty() || threat.history().rbegin()->result() != ox::EC_OK;
        if (needs_attention || follow_) {
            oc_print_threat(threat, variant_);
            // Only printed threats are remembered, so a threat that was skipped here is checked
            // again when it comes back.
            known_threats_.remember(threat.threat_id(), threat);
        }
    }
    // The empty notification closes the list the service sends.
    if (threats.empty() && !follow_)
        finish();
}

void oc_threats_flow_t::get_threats(const threat_list_t& threats)
{
    for (const ox::FileThreat& threat : threats) {
        if (known_threats_.unchanged(threat.threat_id(), threat))
            continue;
        // Every listed threat is remembered, even when it is not pending, so the second
        // subscription skips it unless it has changed.
        known_threats_.remember(threat.threat_id(), threat);
        if (all_)
            pending_ids_.insert(threat.threat_id());
    }
    // A non-empty batch means the list is still coming.
    if (!threats.empty())
        return;
    // Example: ALL with no threats, or no listed threat changed, finishes without sending
    // anything.
    if (pending_ids_.empty())
        finish();
    else
        send_threats_operations();
}

void oc_threats_flow_t::send_threats_operations()
{
    // Subscribing again makes the service send its list once more; the new
    // handler skips what is already known.
    threats_subscription_ =
        subscribe_to_threats([this](const threat_list_t& threats) { handle_threats_operations(threats); });
    // The reply handler is set before any operation goes out, so no reply arrives unhandled.
    set_threats_op_handler();
    // The id is the serial too, so that each answer names its threat.
    for (std::uint32_t id : pending_ids_)
        send_operation(action_mode_, id, id);
}

void oc_threats_flow_t::handle_threats_operations(const threat_list_t& threats)
{
    for (const ox::FileThreat& threat : threats) {
        if (known_threats_.unchanged(threat.threat_id(), threat))
            continue;
        known_threats_.remember(threat.threat_id(), threat);
        // A pending threat is done once it comes back changed and with a history.
        if (pending_ids_.count(threat.threat_id()) && !threat.history().empty()) {
            oc_print_threat(threat, variant_);
            pending_ids_.erase(threat.threat_id());
        }
    }
    // Checked after every batch, so the last done threat or the last failure ends the command.
    if (pending_ids_.empty())
        finish();
}

void oc_threats_flow_t::operation_failed(std::uint32_t serial, const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, std::to_string(serial) + "; ERROR; " + text);
    // The serial equals the threat id, so this drops that threat.
    pending_ids_.erase(serial);
    if (pending_ids_.empty())
        finish();
}

void oc_threats_flow_t::finish()
{
    // The service is closed before the loop stops, while it can still take the close.
    close_service();
    io_.stop();
}
