/*
 * Implements orvex-ctl checkmail. Two answers must arrive before the check starts: the mail
 * service's socket path from the public daemon, and a rule set. The rule set is either parsed from
 * the Rules option or chosen from the daemon's application info. Whichever of handle_maild_socket
 * and use_default_rules runs second closes the daemon connection and calls start_check.
 * start_check builds the file queue over the given paths and starts the mail scan, which reports
 * through reporter_. A signal, or oc_stopped_t out of the loop, goes through stop, which prints
 * the summary and throws EC_INTERRUPTED_BY_USER.
 */
#include "ctl/commands/checkmail_cmd.h"

#include <csignal>
#include <stdexcept>

#include <boost/program_options/value_semantic.hpp>

#include "common/lex_socket.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "common/rule_parse.h"
#include "ctl/commands/command_frame.h"
#include "ctl/commands/scan_options.h"
#include "ctl/local_file_source.h"
#include "ctl/maild_connector.h"
#include "ctl/maild_scan.h"
#include "ctl/ncheck_queue.h"
#include "ctl/public_connector.h"
#include "root_appinfo.pb.h"

namespace po = boost::program_options;

// The anti-spam variant adds only the spam-score rule, rejecting above 0.80; both texts reject the
// same threat and URL categories.
const char* const oc_checkmail_cmd_t::antispam_rules =
    "threat_category in (KnownVirus, VirusModification, UnknownVirus, Adware, Dialer) : REJECT\n"
    "total_spam_score gt 0.80 : REJECT\n"
    "url_category in (InfectionSource, NotRecommended, CopyrightNotice) : REJECT";
const char* const oc_checkmail_cmd_t::plain_rules =
    "threat_category in (KnownVirus, VirusModification, UnknownVirus, Adware, Dialer) : REJECT\n"
    "url_category in (InfectionSource, NotRecommended, CopyrightNotice) : REJECT";

// The signal set and the stop flag watch the same three signals; members are built in declaration
// order, so the signal set comes first.
oc_checkmail_cmd_t::oc_checkmail_cmd_t() : signals_(io_, SIGINT, SIGTERM, SIGHUP), stop_flag_({SIGINT, SIGTERM, SIGHUP})
{
}

oc_checkmail_cmd_t::~oc_checkmail_cmd_t() = default;

po::options_description oc_checkmail_cmd_t::checkmail_options()
{
    auto options = oc_command_options(
        "Check mail using MailD\nUsage: orvex-ctl checkmail [options] <path_to_scan>\nAvailable options");
    options.add_options()
        ("Rules,r", po::value<std::string>()->notifier([this](const std::string& text) {
            rules_.emplace();
            cf_rule_parse(text, *rules_);
        }), "Rules to use. For defaults see orvex-ctl(1)")
        ("Connect,c", po::value<std::string>()->notifier([this](const std::string& text) {
            // The sender socket text is converted by cf_from_lex into the envelope's socket field.
            envelope_.socket.emplace();
            cf_from_lex({text}, &*envelope_.socket);
        }), "sender socket")
        ("Helo,e", po::value<std::string>()->notifier([this](const std::string& name) { envelope_.helo = name; }),
         "HELO/EHLO name")
        ("From,f", po::value<std::string>()->notifier([this](const std::string& from) { envelope_.from = from; }),
         "envelope from")
        ("Rcpt,t", po::value<std::vector<std::string>>(&envelope_.rcpt)->composing(), "envelope rcpt");
    oc_scan_options::add_report(options, report_);
    oc_scan_options::add_debug(options, debug_);
    return options;
}

void oc_checkmail_cmd_t::run(int argc, char* const* argv)
{
    po::variables_map values = oc_parse_command(checkmail_options(), "_scan_path", argc, argv);
    oc_handle_help(values, checkmail_options(), "");
    oc_handle_debug(debug_);
    // Every positional argument is a path to scan, and at least one is required.
    paths_ = oc_positional(values, "_scan_path");
    if (paths_.empty())
        throw std::runtime_error("scan path not given");
    daemon_ = oc_public_connector_t::connect(io_);
    // The socket path may arrive before or after the rules, so both handlers check whether the
    // other half is already there.
    daemon_->get_maild([this](const std::string& path) { handle_maild_socket(path); });
    // The application info is needed only to choose the built-in rules.
    if (!rules_)
        appinfo_ = daemon_->subscribe_to_appinfo(
            [this](const oc_public_connector_t::appinfo_list_t& infos) { check_antispam_installed(infos); });
    reporter_ = oc_make_reporter(report_);
    // async_wait fires once; on_sigterm then ends the command through stop.
    signals_.async_wait([this](const boost::system::error_code& error, int signal) { on_sigterm(error, signal); });
    try {
        oc_run_loop(io_);
    } catch (const oc_stopped_t&) {
        // A cure that the stop cut short: the loop has not seen the stop yet.
        stop();
    }
    // queue_ is null when the check never started; this is reached only when the loop ends without
    // a stop.
    if (queue_ && queue_->walk_status() != ox::EC_OK)
        throw queue_->walk_status();
}

void oc_checkmail_cmd_t::handle_maild_socket(const std::string& path)
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use MailD socket: \"" + cf_escape_name(path) + "\"");
    maild_ = oc_maild_connector_t::connect(io_, path);
    // With rules from the command line, this answer completes the pair: the daemon is no longer
    // needed and the check starts.
    if (rules_) {
        daemon_->close();
        start_check();
    }
}

void oc_checkmail_cmd_t::check_antispam_installed(const google::protobuf::RepeatedPtrField<ox::AppInfo>& infos)
{
    bool installed = false;
    // Only the first entry of the daemon itself is read; with no such entry, installed stays false
    // and the plain rules are chosen.
    for (const ox::AppInfo& info : infos) {
        if (info.app() != ox::APP_VADODOR)
            continue;
        for (const ox::InstalledApp& app : info.GetExtension(ox::root_info).installed_app())
            installed |= app.app() == ox::APP_ANTISPAM;
        break;
    }
    // Disconnected so that a later update cannot build the rules or start the check a second time.
    appinfo_.disconnect();
    use_default_rules(installed);
}

void oc_checkmail_cmd_t::use_default_rules(bool antispam_installed)
{
    const std::string text = antispam_installed ? antispam_rules : plain_rules;
    rules_.emplace();
    cf_rule_parse(text, *rules_);
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Use default rule set:\n" + text);
    // If the socket path came first, this is the second answer and starts the check; otherwise
    // handle_maild_socket will start it.
    if (maild_) {
        daemon_->close();
        start_check();
    }
}

void oc_checkmail_cmd_t::start_check()
{
    // Built only now, since the scan is handed *maild_, *queue_, *reporter_ and *rules_, all of
    // which must exist.
    queue_ = std::make_shared<oc_ncheck_queue_t>(0x2000000, 0x100000, paths_,
                                                 std::make_shared<oc_local_file_source_t>(true));
    scan_ = oc_maild_scan_t::start(io_, *maild_, *queue_, *reporter_, *rules_, envelope_);
}

void oc_checkmail_cmd_t::on_sigterm(const boost::system::error_code& error, int)
{
    // An error such as the cancellation when the signal set is destroyed is not a signal, and is
    // ignored.
    if (error)
        return;
    stop();
}

void oc_checkmail_cmd_t::stop()
{
    // The summary is printed before the throw, which unwinds out of the handler, the loop and run.
    reporter_->summary(ox::EC_INTERRUPTED_BY_USER);
    throw ox::EC_INTERRUPTED_BY_USER;
}
