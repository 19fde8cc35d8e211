/*
 * Runs the hqconnect command. It parses and checks the server and login options, builds one
 * HQConnection request and sends it to the daemon through the admin connector. Once the daemon
 * takes the request, the command subscribes to application info and starts a timer. on_agent_info
 * prints the agent's progress and ends the loop on acceptance or lost state, while the timer and
 * the SIGTERM, SIGINT and SIGHUP handler end it with a notice. All handlers run on io_, and
 * stopping io_ makes run return.
 */
#include "ctl/commands/hqconnect_cmd.h"

#include <signal.h>

#include <charconv>
#include <optional>
#include <stdexcept>

#include <boost/filesystem/exception.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/regular_file.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/output_line.h"
#include "ctl/test_duration.h"
#include "common/name_escape.h"
#include "hqagent_appinfo.pb.h"

namespace po = boost::program_options;

namespace {

// Passed to cf_read_regular_file as the key's size limit; a larger file surfaces as
// file_too_large, which read_key rewords.
constexpr std::size_t max_key_size = 524288;

// How long the command follows the agent.
constexpr std::chrono::milliseconds follow_limit = std::chrono::seconds(60);

// The whole content of the key file, which must be a regular file: opening
// a FIFO would wait for a writer.
std::string read_key(const std::string& key_path)
{
    try {
        return cf_read_regular_file(boost::filesystem::absolute(key_path), nullptr, max_key_size);
    } catch (const boost::filesystem::filesystem_error& failure) {
        if (failure.code() == boost::system::errc::file_too_large)
            throw std::runtime_error("Public key file is too big");
        // Every other file-system error passes on unchanged.
        throw;
    }
}

// The port of "<server>[:port]": what follows the ':' after a host name or
// after a bracketed IPv6 address; none in a bare IPv6 address (two ':' or more).
std::optional<std::string> port_of(const std::string& server)
{
    // Examples: "[::1]:443" gives "443", "[::1]" gives none, "host:8080" gives "8080", "::1" gives
    // none because it holds two colons, and "host" gives none.
    if (server.starts_with('[')) {
        const std::size_t close = server.find("]:");
        return close == std::string::npos ? std::nullopt : std::optional(server.substr(close + 2));
    }
    const std::size_t colon = server.find(':');
    if (colon == std::string::npos || server.find(':', colon + 1) != std::string::npos)
        return std::nullopt;
    return server.substr(colon + 1);
}

bool is_port(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must parse as one value from 1 to 65535, so "0", "65536", "80x" and an empty
    // port all fail.
    return error == std::errc() && stop == end && value >= 1 && value <= 65535;
}

} // namespace

oc_hqconnect_cmd_t::oc_hqconnect_cmd_t() : signals_(io_)
{
    // Each signal is added through the error-code overload, so a failure is thrown with "add"
    // naming the step.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        boost::system::error_code error;
        signals_.add(signal, error);
        if (error)
            throw boost::system::system_error(error, "add");
    }
}

oc_hqconnect_cmd_t::~oc_hqconnect_cmd_t()
{
    // The subscription is cut before the connector is released, so no appinfo callback into this
    // object stays wired to it during teardown.
    subscription_.disconnect();
    daemon_.reset();
}

po::options_description oc_hqconnect_cmd_t::hqconnect_options()
{
    auto options = oc_command_options("Connect to central protection server\nUsage: orvex-ctl hqconnect "
                                      "<server>[:port] [options]\nAvailable options");
    options.add_options()("Key", po::value(&key_path_), "path to public key")(
        "Login", po::value(&login_), "computer ID")("Password", po::value(&password_), "password")(
        "Compress", po::value(&compress_), "force compression ON or OFF")(
        "Encrypt", po::value(&encrypt_), "force encryption ON or OFF")(
        "Newbie", po::bool_switch(&newbie_), "connect as \"Newbie\" station")(
        "Group", po::value(&group_), "group id for emplacing")("Rate", po::value(&rate_), "rate id for emplacing")(
        "Debug,d", po::bool_switch(&debug_), "extended diagnostic output");
    return options;
}

void oc_hqconnect_cmd_t::run(int argc, char* const* argv)
{
    // At most one positional token, the server, is accepted; the Password value is blanked in argv
    // once parsed.
    po::variables_map values = oc_parse_command(hqconnect_options(), "_server", argc, argv, 1, "Password");
    oc_handle_debug(debug_);
    oc_handle_help(values, hqconnect_options(), "");
    std::vector<std::string> server = oc_positional(values, "_server");
    // A missing server leaves server_ empty, which check_arguments rejects.
    server_ = server.empty() ? "" : server.front();
    check_arguments();
    // Built before connecting, so key-file errors end the command before the daemon is contacted.
    const ox::HQConnection request = connection(values);
    // The signal wait is armed before the request goes out, so an interrupt while connecting also
    // ends the loop.
    signals_.async_wait([this](const boost::system::error_code& error, int) { on_signal(error); });
    daemon_ = oc_admin_connector_t::connect(io_);
    daemon_->connect_to_hq(request, [this](std::exception_ptr error) { handle_connect_to_hq(error); });
    oc_run_loop(io_);
}

void oc_hqconnect_cmd_t::check_arguments() const
{
    if (server_.empty())
        throw std::runtime_error("Central protection server not given");
    // A port is checked only when port_of finds one; e.g. "host:0" fails, with "0" in the message.
    if (const std::optional<std::string> port = port_of(server_); port && !is_port(*port))
        throw std::runtime_error("Central protection server port must be from 1 to 65535: " + *port);
    if (newbie_ && !login_.empty())
        throw std::runtime_error("Mutually exclusive options are not allowed (--Newbie and --Login)");
    if (newbie_ && !password_.empty())
        throw std::runtime_error("Mutually exclusive options are not allowed (--Newbie and --Password)");
    if (!group_.empty() && !login_.empty())
        throw std::runtime_error("Mutually exclusive options are not allowed (--Login and --Group)");
    if (!rate_.empty() && group_.empty())
        throw std::runtime_error("--Rate requires --Group specified");
}

ox::HQConnection oc_hqconnect_cmd_t::connection(const po::variables_map& values) const
{
    ox::HQConnection request;
    request.set_server(server_);
    if (!key_path_.empty())
        request.set_public_key(read_key(key_path_));
    if (!login_.empty())
        request.set_login(login_);
    if (!password_.empty())
        request.set_password(password_);
    // Both flags default to false, so only the variables map can tell whether the user gave them.
    // A flag that was not given is left out of the request rather than sent as OFF.
    if (values.count("Compress"))
        request.set_compress(compress_);
    if (values.count("Encrypt"))
        request.set_encrypt(encrypt_);
    if (newbie_)
        request.set_newbie(true);
    if (!group_.empty())
        request.set_group_id(group_);
    if (!rate_.empty())
        request.set_rate_id(rate_);
    return request;
}

void oc_hqconnect_cmd_t::handle_connect_to_hq(const std::exception_ptr& error)
{
    if (error) {
        // A daemon that is already connected or connecting is reported in words and then thrown as
        // the bare EC_INVALID_STATE code; any other failure is rethrown as it came.
        if (cf_proto_code_of(error) == ox::EC_INVALID_STATE) {
            cf_log(cf_log_t::Error, "Already connected or connecting is in progress");
            throw ox::EC_INVALID_STATE;
        }
        std::rethrow_exception(error);
    }
    // Following starts only once the daemon has taken the request: first the subscription, then
    // the timer, whose length oc_test_duration derives from the variable name and follow_limit.
    subscription_ = daemon_->subscribe_to_appinfo(
        [this](const oc_admin_connector_t::appinfo_list_t& appinfo) { on_appinfo(appinfo); });
    global_timer_.emplace(io_, oc_test_duration("ORVEX_TEST_HQCONNECT_TIMEOUT_MS", follow_limit));
    global_timer_->async_wait([this](const boost::system::error_code& error) { on_timeout(error); });
}

void oc_hqconnect_cmd_t::on_appinfo(const oc_admin_connector_t::appinfo_list_t& appinfo)
{
    for (const ox::AppInfo& entry : appinfo) {
        // Only the agent's entries matter; the first one that ends the command stops the loop, and
        // the rest of the list is dropped.
        if (entry.app() != ox::APP_HQAGENT)
            continue;
        if (!on_agent_info(entry)) {
            io_.stop();
            return;
        }
    }
}

bool oc_hqconnect_cmd_t::on_agent_info(const ox::AppInfo& entry)
{
    // Start and exit notices are printed, and following goes on.
    if (entry.has_switch_on_time()) {
        oc_info_line("HQAgent started with pid " + std::to_string(entry.pid()));
        return true;
    }
    if (entry.has_exit_code()) {
        oc_info_line("HQAgent terminated: " + cf_error_text(entry.exit_code()));
        return true;
    }
    // An entry without the agent's extension is ignored.
    if (!entry.HasExtension(ox::hqagent_info))
        return true;
    const ox::HQAgentAppInfo& info = entry.GetExtension(ox::hqagent_info);
    switch (info.mode_case()) {
    case ox::HQAgentAppInfo::MODE_NOT_SET:
        oc_info_line("HQAgent has lost its state.");
        // No mode means the agent has lost its state; like acceptance by a server, this ends the
        // command.
        return false;
    case ox::HQAgentAppInfo::kAcceptedByServer:
        oc_info_line("Accepted by " + cf_escape_name(info.accepted_by_server()));
        return false;
    case ox::HQAgentAppInfo::kConnectingWithServer:
        // target_server_ starts empty, so the first target is always printed and later ones only
        // when the target changes.
        if (target_server_ != info.connecting_with_server()) {
            target_server_ = info.connecting_with_server();
            oc_info_line("Target server: " + cf_escape_name(*target_server_));
        }
        for (const ox::HQLog& log : info.log()) {
            switch (log.state_case()) {
            case ox::HQLog::kConnectedOk:
                oc_info_line("Network connection established");
                break;
            case ox::HQLog::kConnecting:
                oc_info_line("Connecting " + cf_escape_name(log.endpoint()) + "...");
                break;
            case ox::HQLog::kPausedMs:
                oc_info_line("Paused for " + std::to_string(log.paused_ms()) + "ms...");
                break;
            case ox::HQLog::kError:
                oc_info_line(cf_enum_lex(log.error()));
                break;
            case ox::HQLog::STATE_NOT_SET:
                break;
            }
        }
        return true;
    case ox::HQAgentAppInfo::kPendingOnServer:
        oc_info_line("Waiting for the newbie approval on " + cf_escape_name(info.pending_on_server()) + "...");
        // Waiting for newbie approval keeps following until acceptance, timeout or a signal.
        return true;
    }
    return true;
}

void oc_hqconnect_cmd_t::on_timeout(const boost::system::error_code& error)
{
    // An aborted wait is no reason to stop or fail.
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        throw boost::system::system_error(error, "Stop timer");
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Global timeout (60 seconds) reached");
    oc_notice_line("Timed out, connecting will be continued in background");
    // Stopping io_ makes oc_run_loop return, and run then returns for status 0.
    io_.stop();
}

void oc_hqconnect_cmd_t::on_signal(const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        throw boost::system::system_error(error, "Signal handler");
    // As with the timeout, the loop ends without an error.
    oc_notice_line("Interrupted, connecting will be continued in background");
    io_.stop();
}
