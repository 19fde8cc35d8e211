#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace google::protobuf {
class Message;
}
namespace ox {
class AntispamConfig;
class ClamdConfig;
class CloudDConfig;
class FCheckConfig;
class GateDConfig;
class HQAgentConfig;
class HTTPDConfig;
class ICAPDConfig;
class LinuxFirewallConfig;
class LinuxGUIConfig;
class LinuxWardenConfig;
class LocalUser;
class Log;
class LookupDConfig;
class LotusConfig;
class MacFirewallConfig;
class MacGUIConfig;
class MacWardenConfig;
class MailDConfig;
class MeshDConfig;
class NCheckConfig;
class NSSConfig;
class RootConfig;
class SEConfig;
class SMBWardenConfig;
class SNMPDConfig;
class UpdateConfig;
class VPNDConfig;
} // namespace ox
class cf_installation_t;
class cf_journal_t;

// The builder of one pass over a configuration set: fills absent options with
// their defaults, brings values back into range and derives the run-time fields
// (1000 and up) of one component at a time. It holds the set's Root
// configuration, completed by the Root step, and the pass's journal; every
// value of the administrator's that it replaces is journalled, defaults are not.
class cf_config_builder_t
{
public:
    cf_config_builder_t(const ox::RootConfig& root, cf_journal_t& journal);

    // The Root step, which runs before a builder exists: fills every Root option
    // under the section "Root". The daemonized flag picks the daemon's own log.
    // Nothing in the options makes it throw; a missing temporary directory does.
    static void build_staging(ox::RootConfig* config, bool daemonized, cf_journal_t& journal);

    // One step per component, each under the component's INI section: fills the
    // message in place. Steps that take the scan engine's configuration read it
    // as its own step left it. A Root temp_dir that does not exist throws the
    // file-system error from the steps that need it (ScanEngine, RedIdovo).
    void build_staging(ox::SEConfig* config) const;
    void build_staging(ox::AntispamConfig* config) const;
    void build_staging(ox::FCheckConfig* config, const ox::SEConfig& se) const;
    void build_staging(ox::UpdateConfig* config) const;
    void build_staging(ox::HQAgentConfig* config) const;
    void build_staging(ox::NCheckConfig* config, const ox::SEConfig& se) const;
    void build_staging(ox::SMBWardenConfig* config) const;
    void build_staging(ox::GateDConfig* config) const;
    void build_staging(ox::MailDConfig* config) const;
    void build_staging(ox::MacGUIConfig* config) const;
    void build_staging(ox::MacWardenConfig* config) const;
    void build_staging(ox::MacFirewallConfig* config) const;
    void build_staging(ox::NSSConfig* config) const;
    void build_staging(ox::HTTPDConfig* config) const;
    void build_staging(ox::SNMPDConfig* config) const;
    void build_staging(ox::LinuxGUIConfig* config) const;
    void build_staging(ox::LinuxWardenConfig* config) const;
    void build_staging(ox::LinuxFirewallConfig* config) const;
    void build_staging(ox::ClamdConfig* config) const;
    void build_staging(ox::CloudDConfig* config) const;
    void build_staging(ox::LookupDConfig* config) const;
    void build_staging(ox::ICAPDConfig* config) const;
    void build_staging(ox::VPNDConfig* config) const;
    void build_staging(ox::MeshDConfig* config) const;
    void build_staging(ox::LotusConfig* config) const;

    // Completion steps that need the installation record, once it is known.
    // The update component learns which data sets and components are
    // installed.
    void complete_staging(ox::UpdateConfig* config, const cf_installation_t& installation) const;
    // Each mail front end's absent rule sets take their stock rules (spam
    // scores only with the anti-spam data installed), and its nine sets are
    // joined into its run-time rule set.
    void complete_staging(ox::MailDConfig* config, const cf_installation_t& installation) const;

    // A component's log, made present: Syslog gets the component's identity,
    // Stderr while Root logs to Syslog becomes Auto (journalled as replaced),
    // no type becomes Auto; anything else stays.
    void default_log(ox::Log& log, const std::string& ident) const;
    // The run-time log from the completed `log`: a copy, except that Auto
    // becomes Root's syslog facility with `ident`, or Stderr when Root does not
    // log to syslog.
    void actual_log(ox::Log& actual, const ox::Log& log, const std::string& ident) const;
    // A user that names neither name nor uid becomes "orvex" when the daemon
    // runs as root, else the daemon's real uid.
    void default_run_as_user(ox::LocalUser& user) const;

    // `name` inside one of Root's directories. temp_path resolves Root's
    // temp_dir to its canonical form first and throws the file-system error
    // when it does not exist.
    std::string temp_path(const std::string& name) const;
    std::string run_path(const std::string& name) const;
    std::string cache_path(const std::string& name) const;
    std::string var_lib_path(const std::string& name) const;

    // Twice the hardware thread count, a count outside 2 to 255 taken as 2: the
    // scan engine's worker count when the administrator gives none.
    static std::uint32_t default_max_forks(unsigned hardware_threads);

    const ox::RootConfig& root() const { return root_; }

private:
    // How the limits of a number and the numbers themselves read in the journal.
    enum class unit_t { number, time };
    struct limits_t
    {
        std::optional<std::uint64_t> lower;
        std::optional<std::uint64_t> upper;
        unit_t unit;
    };
    // One action option with the actions it accepts and its default.
    struct file_action_t;
    // The defaults of the scan settings that many components share.
    struct scan_defaults_t
    {
        std::uint32_t scan_timeout;
        std::uint32_t packer_max_level;
        std::uint32_t archive_max_level;
        std::uint32_t mail_max_level;
        std::uint32_t container_max_level;
        std::uint32_t max_compression_ratio;
    };

    const ox::RootConfig& root_;
    cf_journal_t& journal_;

    // `value` held to the limits (an open limit is none); a value outside them
    // becomes the nearer limit and is journalled with both limits.
    std::uint64_t clamp(const std::string& option, std::uint64_t value,
                        const limits_t& limits) const;
    // The same on the unsigned number field `name` of the message.
    void clamp_field(google::protobuf::Message& config, const std::string& name,
                     const limits_t& limits) const;
    // Each option of the table in order: absent takes the default, an action
    // that the option does not accept is replaced by it and journalled.
    void default_file_actions(google::protobuf::Message& config,
                              std::span<const file_action_t> table) const;
    // The eight file actions with the defaults that most components share.
    void default_file_actions(google::protobuf::Message& config) const;
    // scan_timeout, heuristic_analysis, the four nesting levels and the
    // compression ratio, each field name after `prefix`: absent ones take the
    // defaults (heuristics on), then all are held to their limits.
    void default_scan_settings(google::protobuf::Message& config, const scan_defaults_t& defaults,
                               const std::string& prefix = {}) const;
    // The limits alone, on whichever of those fields the message has.
    void limit_scan_settings(google::protobuf::Message& config,
                             const std::string& prefix = {}) const;
    // Reads the list files that the rules of each present rule set `prefix`0
    // to `prefix`<count - 1> name; a file that cannot be read is journalled as
    // an error of its rule set, and the rest is read all the same.
    void load_rule_lists(google::protobuf::Message& config, const std::string& prefix,
                         int count) const;

    // The shared rules over the fields that many configurations have by the
    // same names; defined in config_builder_rules.h.
    template <class Config>
    void default_logging(Config* config, const std::string& ident) const;
    template <class Config>
    void default_idle_time(Config* config, std::uint32_t milliseconds) const;
    template <class Config>
    bool set_actual_socket(Config* config, const std::string& socket_name) const;
};
