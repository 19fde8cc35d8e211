#pragma once
// orvex-ctl checkmail: has the mail service check the mail message in each
// file against a rule set (the Rules option, else a built-in one chosen by
// whether the anti-spam component is installed) and an SMTP envelope, and
// prints each verdict and the summary.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/envelope.h"
#include "ctl/reporter.h"
#include "ctl/stop_flag.h"
#include "rules.pb.h"

class oc_public_connector_t;
class oc_maild_connector_t;
class oc_ncheck_queue_t;
class oc_maild_scan_t;

namespace ox {
class AppInfo;
} // namespace ox

class oc_checkmail_cmd_t {
public:
    oc_checkmail_cmd_t();
    ~oc_checkmail_cmd_t();

    // The whole command; returns for status 0 after the summary. Throws the
    // option library's errors, the rule parser's and the socket conversion's,
    // "scan path not given", the failures of the daemon's and the mail
    // service's connections and of writing back, and the bare
    // EC_INTERRUPTED_BY_USER after SIGINT, SIGTERM or SIGHUP, and after the summary
    // the code of the first directory that could not be walked.
    void run(int argc, char* const* argv);

    // The built-in rule texts, with and without the anti-spam component.
    static const char* const antispam_rules;
    static const char* const plain_rules;

private:
    boost::program_options::options_description checkmail_options();
    void handle_maild_socket(const std::string& path);
    void check_antispam_installed(const google::protobuf::RepeatedPtrField<ox::AppInfo>& infos);
    void use_default_rules(bool antispam_installed);
    void start_check();
    void on_sigterm(const boost::system::error_code& error, int signal);
    // Prints the summary of a stopped scan and throws EC_INTERRUPTED_BY_USER.
    [[noreturn]] void stop();

    std::vector<std::string> paths_;
    std::optional<ox::RuleSet> rules_;
    oc_envelope_t envelope_;
    oc_report_type_t report_ = BRIEF;
    bool debug_ = false;

    boost::asio::io_context io_;
    boost::asio::signal_set signals_;
    // After the signal set, whose handlers it runs after raising itself.
    oc_stop_flag_t stop_flag_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    boost::signals2::scoped_connection appinfo_;
    std::shared_ptr<oc_maild_connector_t> maild_;
    std::shared_ptr<oc_reporter_t> reporter_;
    std::shared_ptr<oc_ncheck_queue_t> queue_;
    // Last: it refers to the connector, the queue and the reporter.
    std::shared_ptr<oc_maild_scan_t> scan_;
};
