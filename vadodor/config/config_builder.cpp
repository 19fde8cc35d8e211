#include "vadodor/config/config_builder.h"

#include <algorithm>

#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "common/enum_lex.h"
#include "common/lex_scalar.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder_rules.h"
#include "vadodor/config/journal.h"

namespace {

std::string joined(const std::string& dir, const std::string& name)
{
    return (boost::filesystem::path(dir) / name).string();
}

} // namespace

cf_config_builder_t::cf_config_builder_t(const ox::RootConfig& root, cf_journal_t& journal)
    : root_(root)
    , journal_(journal)
{
}

std::uint64_t cf_config_builder_t::clamp(const std::string& option, std::uint64_t value,
                                         const limits_t& limits) const
{
    std::uint64_t replacement = value;
    if (limits.lower && value < *limits.lower)
        replacement = *limits.lower;
    else if (limits.upper && value > *limits.upper)
        replacement = *limits.upper;
    if (replacement == value)
        return value;

    auto text = [&](std::optional<std::uint64_t> number) -> std::string {
        if (!number)
            return {};
        return limits.unit == unit_t::time ? cf_time_to_lex(*number) : std::to_string(*number);
    };
    journal_.add_clamped(option, text(value), text(replacement), text(limits.lower),
                         text(limits.upper));
    return replacement;
}

void cf_config_builder_t::default_file_actions(google::protobuf::Message& config,
                                               std::span<const file_action_t> table) const
{
    const auto* reflection = config.GetReflection();
    for (const auto& rule : table) {
        const auto* field = config.GetDescriptor()->FindFieldByName(rule.option);
        const auto value = static_cast<ox::FileAction>(reflection->GetEnumValue(config, field));
        if (reflection->HasField(config, field) &&
            std::ranges::find(rule.accepted, value) != rule.accepted.end())
            continue;
        if (reflection->HasField(config, field))
            journal_.add_replaced(rule.option, cf_enum_lex(value), cf_enum_lex(rule.fallback));
        reflection->SetEnumValue(&config, field, rule.fallback);
    }
}

void cf_config_builder_t::default_log(ox::Log& log, const std::string& ident) const
{
    if (!log.has_type()) {
        log.set_type(ox::Log::AUTO);
    } else if (log.type() == ox::Log::SYSLOG) {
        log.set_ident(ident);
    } else if (log.type() == ox::Log::STDERR && root_.log().type() == ox::Log::SYSLOG) {
        // A component started by a syslog daemon has no terminal to write to.
        log.Clear();
        log.set_type(ox::Log::AUTO);
        journal_.add_replaced("log", "Stderr", "Auto");
    }
}

void cf_config_builder_t::actual_log(ox::Log& actual, const ox::Log& log,
                                     const std::string& ident) const
{
    actual.Clear();
    if (log.type() != ox::Log::AUTO) {
        actual.MergeFrom(log);
    } else if (root_.log().type() == ox::Log::SYSLOG) {
        actual.set_type(ox::Log::SYSLOG);
        actual.set_facility(root_.log().facility());
        actual.set_ident(ident);
    } else {
        actual.set_type(ox::Log::STDERR);
        actual.set_show_timestamp(false);
    }
}

void cf_config_builder_t::default_run_as_user(ox::LocalUser& user) const
{
    if (user.has_name() || user.has_uid())
        return;
    if (const uid_t uid = getuid(); uid == 0)
        user.set_name("orvex");
    else
        user.set_uid(uid);
}

std::string cf_config_builder_t::temp_path(const std::string& name) const
{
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
    if (hardware_threads < 2 || hardware_threads > 255)
        hardware_threads = 2;
    return 2 * hardware_threads;
}
