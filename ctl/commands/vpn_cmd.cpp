/*
 * Runs one VPN action per invocation. run parses the options into five action switches and
 * positional arguments, and check_arguments insists on exactly one action with fitting arguments
 * before the daemon is contacted. The daemon's answer to get_vpnd gives the VPN service's socket
 * path, on_vpnd_socket attaches a connector to it, and send_request issues the chosen request.
 * Each result handler either throws the error or prints and stops io_, the context that run's loop
 * runs; the handlers reach all state through this.
 */
#include "ctl/commands/vpn_cmd.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/system/system_error.hpp>

#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/commands/command_frame.h"
#include "ctl/peer_link.h"

namespace po = boost::program_options;

namespace {

const std::string too_many = "Too many positional options have been specified on the command line";

// The whole text as an unsigned 32-bit decimal number.
bool read_number(const std::string& text, std::uint32_t& number)
{
    const char* end = text.data() + text.size();
    // from_chars takes no sign, space or prefix. A value above 4294967295 gives
    // result_out_of_range, and text such as "12a" stops before the end, so both read as false;
    // empty text is refused explicitly.
    auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end;
}

// A PIN is a secret: once read, no copy of it stays in the process's command
// line, where other users could read it.
void wipe_argument(int argc, char* const* argv, const std::string& secret)
{
    // Starts at 1 so the program name is left alone; every argument equal to the PIN text is
    // overwritten in place with as many stars as it has characters, so its length is unchanged.
    for (int i = 1; i < argc; ++i)
        if (secret == argv[i])
            std::memset(argv[i], '*', secret.size());
}

void info(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, text);
}

// At least six digits, zeros in front.
std::string pin_text(std::uint32_t pin)
{
    std::string digits = std::to_string(pin);
    // Pads on the left: 42 gives "000042", while 1234567 already has seven digits and stays
    // "1234567".
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

} // namespace

oc_vpn_cmd_t::oc_vpn_cmd_t() = default;

oc_vpn_cmd_t::~oc_vpn_cmd_t() = default;

po::options_description oc_vpn_cmd_t::vpn_options()
{
    po::options_description options("vpn command options");
    options.add_options()
        ("CreateNetwork", po::bool_switch(&create_network_),
         "enter server mode creating the network with specified name")
        ("Connect", po::bool_switch(&connect_),
         "enter client mode connecting to the network with specified name and PIN")
        ("Disconnect", po::bool_switch(&disconnect_), "exit either server or client mode and enter offline mode")
        ("timeout,t", po::value(&timeout_), "network operations' timeout in milliseconds")
        ("PIN,p", po::bool_switch(&show_pins_), "show active PINs")
        ("GeneratePIN,g", po::bool_switch(&generate_pins_), "generate specified amount of PINs");
    return options;
}

void oc_vpn_cmd_t::run(int argc, char* const* argv)
{
    bool debug = false;
    po::options_description parsed = vpn_options();
    // debug is added only to the parsed set, so the help built from vpn_options does not list it.
    parsed.add_options()("debug,d", po::bool_switch(&debug), "extended diagnostic output");
    po::variables_map values = oc_parse_command(parsed, "_command_args", argc, argv, 2);
    arguments_ = oc_positional(values, "_command_args");
    oc_handle_help(values, vpn_options(), "");
    // Bad input fails here, before any connection to the daemon is made.
    check_arguments();
    // check_arguments has already refused Connect with fewer than two arguments, so arguments_[1]
    // is the PIN text that was read.
    if (connect_)
        wipe_argument(argc, argv, arguments_[1]);
    oc_handle_debug(debug);
    // The request chain is asynchronous: nothing reaches the VPN service until the loop below runs
    // and the daemon answers with the socket path.
    daemon_ = oc_public_connector_t::connect(io_);
    daemon_->get_vpnd([this](const std::string& path) { on_vpnd_socket(path); });
    // restart lets the context run again even if it had stopped or run out of work before.
    io_.restart();
    oc_run_loop(io_);
}

void oc_vpn_cmd_t::check_arguments()
{
    // Each switch counts as 0 or 1; Connect given together with PIN, for example, sums to 2 and is
    // refused.
    int actions = create_network_ + connect_ + disconnect_ + show_pins_ + generate_pins_;
    if (actions == 0)
        throw std::runtime_error("No command given");
    if (actions > 1)
        throw std::runtime_error("Mutually exclusive options are not allowed");
    const std::size_t given = arguments_.size();
    // Both modes take the network name as the first argument.
    if (create_network_ || connect_) {
        if (given == 0)
            throw std::runtime_error("Network name not given");
        net_name_ = arguments_[0];
    }
    if (create_network_ && given > 1)
        throw std::runtime_error(too_many);
    if (connect_) {
        // given is at least 1 here, so 1 means the name came without a PIN.
        if (given == 1)
            throw std::runtime_error("PIN not given");
        if (!read_number(arguments_[1], pin_))
            throw std::runtime_error("Bad PIN");
    }
    if ((disconnect_ || show_pins_) && given > 0)
        throw std::runtime_error(too_many);
    if (generate_pins_) {
        if (given > 1)
            throw std::runtime_error(too_many);
        // Without an argument the amount stays at its default of 1.
        if (given == 1 && !read_number(arguments_[0], pins_amount_))
            throw std::runtime_error("Bad PIN amount");
    }
}

void oc_vpn_cmd_t::on_vpnd_socket(const std::string& socket_path)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Using VPND socket " + cf_escape_name(socket_path));
    auto socket = std::make_shared<oc_local_socket_t>(oc_connect_local(io_, socket_path));
    vpnd_ = oc_vpnd_connector_t::create();
    vpnd_->attach(std::move(socket));
    send_request();
}

int oc_vpn_cmd_t::timeout_ms() const
{
    // The unsigned value travels through the int unchanged; all bits set is -1.
    return static_cast<int>(timeout_);
}

void oc_vpn_cmd_t::send_request()
{
    // After check_arguments exactly one switch is set, so only one branch matches; GeneratePIN
    // needs no test because it is all that is left.
    if (create_network_)
        return vpnd_->create_net(net_name_, timeout_ms(), [this](const auto& error, const std::string& suggested) {
            create_net_result(error, suggested);
        });
    if (connect_)
        return vpnd_->connect_to_net(net_name_, pin_, timeout_ms(),
                                     [this](const auto& error) { done_result("Connect", error); });
    if (disconnect_)
        return vpnd_->disconnect(timeout_ms(), [this](const auto& error) { done_result("Disconnect", error); });
    if (show_pins_)
        return vpnd_->subscribe_to_pins(
            [this](const auto& pins, const auto& error) { pins_result("PIN", pins, error); });
    vpnd_->generate_pins(pins_amount_,
                         [this](const auto& pins, const auto& error) { pins_result("GeneratePIN", pins, error); });
}

void oc_vpn_cmd_t::create_net_result(const boost::system::error_code& error, const std::string& suggested_name)
{
    // A taken name is logged with the service's suggested name when it offers one, and thrown as
    // the bare ox::ErrorCode rather than as a system_error.
    if (error == cf_make_error_code(ox::EC_NAME_ALREADY_IN_USE)) {
        if (cf_log_t::level_ <= cf_log_t::Error)
            cf_log(cf_log_t::Error, "VPND: CreateNetwork: network name \"" + net_name_ + "\" is already in use" +
                                        (suggested_name.empty()
                                             ? ""
                                             : ". Consider using name \"" + cf_escape_name(suggested_name) + "\""));
        throw ox::EC_NAME_ALREADY_IN_USE;
    }
    done_result("CreateNetwork", error);
}

void oc_vpn_cmd_t::done_result(const std::string& context, const boost::system::error_code& error)
{
    if (error)
        throw boost::system::system_error(error, context);
    info("VPND: " + context + ": OK");
    // Stopping io_ lets run return, which means status 0.
    io_.stop();
}

void oc_vpn_cmd_t::pins_result(const std::string& context, const oc_vpnd_connector_t::pins_t& pins,
                               const boost::system::error_code& error)
{
    if (error)
        throw boost::system::system_error(error, context);
    // Each PIN goes on its own Info line, padded to six digits.
    for (std::uint32_t pin : pins)
        info(pin_text(pin));
    io_.stop();
}
