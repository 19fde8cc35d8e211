/*
 * Completes component configuration messages in place. The administrator's options are read and
 * written through protobuf reflection by field name, so one helper serves every message whose
 * fields share those names. Each helper fills absent options with defaults, holds numbers to their
 * limits and replaces file actions the option does not accept. A value the administrator set that
 * gets changed goes to the journal with its old and new text; a default that fills an absent
 * option is not journalled. Paths and log choices come from the completed Root configuration that
 * the builder keeps by reference.
 */
#include "vadodor/config/config_builder.h"

#include <algorithm>

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "common/enum_lex.h"
#include "common/lex_scalar.h"
#include "common/rule_lists.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/rule_set_fields.h"

namespace {

// The directory is not checked or resolved here, unlike temp_path, so it need not exist yet.
std::string joined(const std::string& dir, const std::string& name)
{
    return (boost::filesystem::path(dir) / name).string();
}

// The journal text of an action: its INI text, or the number when the
// enumeration has no such value.
std::string enum_text(const google::protobuf::FieldDescriptor& field, int value)
{
    // A number that the enumeration does not define, say 42, reads as "42" in the journal.
    if (const auto* found = field.enum_type()->FindValueByNumber(value))
        return cf_enum_lex(*found);
    return std::to_string(value);
}

} // namespace

// Keeps references only, so the Root configuration and the journal must outlive the builder.
cf_config_builder_t::cf_config_builder_t(const ox::RootConfig& root, cf_journal_t& journal)
    : root_(root)
    , journal_(journal)
{
}

// The lower limit is tested first. With limits 1000 and 60000, 90000 becomes 60000 and 500 becomes
// 1000; 5000 passes through.
std::uint64_t cf_config_builder_t::clamp(const std::string& option, std::uint64_t value,
                                         const limits_t& limits) const
{
    std::uint64_t replacement = value;
    if (limits.lower && value < *limits.lower)
        replacement = *limits.lower;
    else if (limits.upper && value > *limits.upper)
        replacement = *limits.upper;
    // A value already in range returns here and writes nothing to the journal.
    if (replacement == value)
        return value;

    // An open limit gives empty text, so the journal entry shows which side has no limit.
    auto text = [&](std::optional<std::uint64_t> number) -> std::string {
        if (!number)
            return {};
        return limits.unit == unit_t::time ? cf_time_to_lex(*number) : std::to_string(*number);
    };
    // The journal receives the option, the original value, its replacement and both limits, all in
    // the limit's unit.
    journal_.add_clamped(option, text(value), text(replacement), text(limits.lower),
                         text(limits.upper));
    return replacement;
}

// The field must exist; any field that is not uint64 is read and written as uint32.
void cf_config_builder_t::clamp_field(google::protobuf::Message& config, const std::string& name,
                                      const limits_t& limits) const
{
    const auto* field = config.GetDescriptor()->FindFieldByName(name);
    const auto* reflection = config.GetReflection();
    if (field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_UINT64)
        reflection->SetUInt64(&config, field, clamp(name, reflection->GetUInt64(config, field), limits));
    else
        reflection->SetUInt32(&config, field, static_cast<std::uint32_t>(clamp(
                                                  name, reflection->GetUInt32(config, field), limits)));
}

void cf_config_builder_t::default_file_actions(google::protobuf::Message& config,
                                               std::span<const file_action_t> table) const
{
    const auto* reflection = config.GetReflection();
    for (const auto& rule : table) {
        const auto* field = config.GetDescriptor()->FindFieldByName(rule.option);
        // For an unset field this reads the field's default, so presence is tested alongside it.
        const int value = reflection->GetEnumValue(config, field);
        if (reflection->HasField(config, field) &&
            std::ranges::find(rule.accepted, value) != rule.accepted.end())
            continue;
        // Only a present value that is not accepted is journalled; an absent option takes the
        // fallback silently.
        if (reflection->HasField(config, field))
            journal_.add_replaced(rule.option, enum_text(*field, value),
                                  enum_text(*field, rule.fallback));
        // Reached both for absent options and for rejected values.
        reflection->SetEnumValue(&config, field, rule.fallback);
    }
}

void cf_config_builder_t::default_file_actions(google::protobuf::Message& config) const
{
    // Example: an absent on_jokes becomes REPORT, while an on_suspicious outside cf_threat_actions
    // becomes QUARANTINE and is journalled.
    static const file_action_t actions[] = {
        {"on_known_virus", cf_known_virus_actions, ox::FILE_ACTION_CURE},
        {"on_incurable", cf_incurable_actions, ox::FILE_ACTION_QUARANTINE},
        {"on_suspicious", cf_threat_actions, ox::FILE_ACTION_QUARANTINE},
        {"on_adware", cf_threat_actions, ox::FILE_ACTION_QUARANTINE},
        {"on_dialers", cf_threat_actions, ox::FILE_ACTION_QUARANTINE},
        {"on_jokes", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_riskware", cf_threat_actions, ox::FILE_ACTION_REPORT},
        {"on_hacktools", cf_threat_actions, ox::FILE_ACTION_REPORT},
    };
    default_file_actions(config, actions);
}

void cf_config_builder_t::default_scan_settings(google::protobuf::Message& config,
                                                const scan_defaults_t& defaults,
                                                const std::string& prefix) const
{
    const auto* reflection = config.GetReflection();
    const auto* type = config.GetDescriptor();
    // Fields are looked up without a check, so the message must have every prefixed field that
    // fill touches.
    auto fill = [&](const char* name, std::uint32_t value) {
        const auto* field = type->FindFieldByName(prefix + name);
        if (!reflection->HasField(config, field))
            reflection->SetUInt32(&config, field, value);
    };
    fill("scan_timeout", defaults.scan_timeout);
    // Heuristic analysis is the one boolean here and defaults to on.
    if (const auto* heuristics = type->FindFieldByName(prefix + "heuristic_analysis");
        !reflection->HasField(config, heuristics))
        reflection->SetBool(&config, heuristics, true);
    fill("packer_max_level", defaults.packer_max_level);
    fill("archive_max_level", defaults.archive_max_level);
    fill("mail_max_level", defaults.mail_max_level);
    fill("container_max_level", defaults.container_max_level);
    fill("max_compression_ratio", defaults.max_compression_ratio);
    // Limits run after the defaults so both given and defaulted values end up in range;
    // packer_max_level gets no limit.
    limit_scan_settings(config, prefix);
}

void cf_config_builder_t::limit_scan_settings(google::protobuf::Message& config,
                                              const std::string& prefix) const
{
    const auto* type = config.GetDescriptor();
    // Names the message lacks are skipped, so messages that carry only some of these fields can
    // use it too.
    auto limit = [&](const char* name, const limits_t& limits) {
        if (type->FindFieldByName(prefix + name))
            clamp_field(config, prefix + name, limits);
    };
    // The nesting levels have an upper limit only, and the compression ratio a lower limit only.
    const limits_t nesting{std::nullopt, cf_nesting_level_max, unit_t::number};
    limit("scan_timeout", {cf_scan_timeout_min, cf_scan_timeout_max, unit_t::time});
    limit("archive_max_level", nesting);
    limit("mail_max_level", nesting);
    limit("container_max_level", nesting);
    limit("max_compression_ratio", {cf_compression_ratio_min, std::nullopt, unit_t::number});
}

void cf_config_builder_t::load_rule_lists(google::protobuf::Message& config,
                                          const std::string& prefix, int count) const
{
    // Option names run from prefix followed by 0 up to count minus 1; a prefix of rule_set with a
    // count of 7 gives rule_set0 to rule_set6.
    for (int n = 0; n < count; ++n) {
        const std::string option = prefix + std::to_string(n);
        ox::RuleSet* rules = cf_present_rule_set(config, option);
        // Rule sets absent from the message load nothing.
        if (!rules)
            continue;
        cf_rule_load_lists(*rules, [this, &option](const boost::filesystem::path& path,
                                                   const boost::system::error_code& error) {
            // Each unreadable file becomes an error of the rule set's option, and loading goes on.
            journal_.add_file_error(option, path.string(), error);
        });
    }
}

void cf_config_builder_t::default_log(ox::Log& log, const std::string& ident) const
{
    if (!log.has_type()) {
        log.set_type(ox::Log::AUTO);
    } else if (log.type() == ox::Log::SYSLOG) {
        // The component's identity replaces any ident the administrator gave.
        log.set_ident(ident);
    } else if (log.type() == ox::Log::STDERR && root_.log().type() == ox::Log::SYSLOG) {
        // A component started by a syslog daemon has no terminal to write to.
        log.Clear();
        log.set_type(ox::Log::AUTO);
        // The log fields were cleared first, so nothing from the Stderr settings carries over into
        // Auto.
        journal_.add_replaced("log", "Stderr", "Auto");
    }
}

void cf_config_builder_t::actual_log(ox::Log& actual, const ox::Log& log,
                                     const std::string& ident) const
{
    // Cleared first so nothing from an earlier value of `actual` survives.
    actual.Clear();
    if (log.type() != ox::Log::AUTO) {
        // Any explicit type is copied whole, with all its fields.
        actual.MergeFrom(log);
    } else if (root_.log().type() == ox::Log::SYSLOG) {
        actual.set_type(ox::Log::SYSLOG);
        actual.set_facility(root_.log().facility());
        actual.set_ident(ident);
    } else {
        // Auto without Root logging to syslog goes to stderr without timestamps.
        actual.set_type(ox::Log::STDERR);
        actual.set_show_timestamp(false);
    }
}

void cf_config_builder_t::default_run_as_user(ox::LocalUser& user) const
{
    // An administrator's name or uid is kept as given.
    if (user.has_name() || user.has_uid())
        return;
    // getuid gives the real uid, not the effective one.
    if (const uid_t uid = getuid(); uid == 0)
        user.set_name("orvex");
    else
        user.set_uid(uid);
}

std::string cf_config_builder_t::temp_path(const std::string& name) const
{
    // canonical requires the directory to exist and throws otherwise.
    return (boost::filesystem::canonical(root_.temp_dir()) / name).string();
}

std::string cf_config_builder_t::run_path(const std::string& name) const
{
    return joined(root_.run_dir(), name);
}

std::string cf_config_builder_t::cache_path(const std::string& name) const
{
    return joined(root_.cache_dir(), name);
}

std::string cf_config_builder_t::var_lib_path(const std::string& name) const
{
    return joined(root_.var_lib_dir(), name);
}

std::uint32_t cf_config_builder_t::default_max_forks(unsigned hardware_threads)
{
    // Example: 8 threads give 16; 0, 1 or 300 threads give 4.
    if (hardware_threads < 2 || hardware_threads > 255)
        hardware_threads = 2;
    return 2 * hardware_threads;
}
