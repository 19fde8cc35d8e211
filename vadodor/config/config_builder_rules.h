#pragma once
// The builder's shared rules over fields that many configurations have by the
// same names; included by the builder's sources only.

#include <string>

#include <google/protobuf/message.h>

#include "action.pb.h"
#include "annotation.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/journal_section.h"

inline constexpr std::uint64_t cf_idle_time_min = 10000;
inline constexpr std::uint64_t cf_idle_time_max = 2592000000; // 30 days
inline constexpr std::uint64_t cf_scan_timeout_min = 1000;
inline constexpr std::uint64_t cf_scan_timeout_max = 3600000;
inline constexpr std::uint64_t cf_nesting_level_max = 60;
inline constexpr std::uint64_t cf_compression_ratio_min = 2;

// What the file actions accept: Ignore never, Cure only for known viruses.
inline constexpr int cf_known_virus_actions[] = {
    ox::FILE_ACTION_CURE, ox::FILE_ACTION_QUARANTINE, ox::FILE_ACTION_DELETE};
inline constexpr int cf_incurable_actions[] = {ox::FILE_ACTION_QUARANTINE,
                                               ox::FILE_ACTION_DELETE};
inline constexpr int cf_threat_actions[] = {
    ox::FILE_ACTION_REPORT, ox::FILE_ACTION_QUARANTINE, ox::FILE_ACTION_DELETE};

// An action option by field name, with the values of its enumeration that it
// accepts and the one that replaces any other.
struct cf_config_builder_t::file_action_t
{
    const char* option;
    std::span<const int> accepted;
    int fallback;
};

// The configuration's INI section, held on the journal's section stack while
// the frame lives.
inline cf_journal_section_t cf_section_frame(cf_journal_t& journal,
                                             const google::protobuf::Message& config)
{
    return {journal, config.GetDescriptor()->options().GetExtension(ox::ini_section)};
}

// Rules 1 and 2: an absent level follows Root's default level, not Root's own.
template <class Config>
void cf_config_builder_t::default_logging(Config* config, const std::string& ident) const
{
    if (!config->has_log_level())
        config->set_log_level(root_.default_log_level());
    default_log(*config->mutable_log(), ident);
}

template <class Config>
void cf_config_builder_t::default_idle_time(Config* config, std::uint32_t milliseconds) const
{
    if (!config->has_idle_time_limit())
        config->set_idle_time_limit(milliseconds);
    config->set_idle_time_limit(clamp("idle_time_limit", config->idle_time_limit(),
                                      {cf_idle_time_min, cf_idle_time_max, unit_t::time}));
}

// Sets actual_socket from fixed_socket_path, else the component's socket name in
// Root's run directory; returns whether the administrator fixed the socket.
template <class Config>
bool cf_config_builder_t::set_actual_socket(Config* config, const std::string& socket_name) const
{
    const bool fixed = !config->fixed_socket_path().empty();
    config->set_actual_socket(fixed ? config->fixed_socket_path() : run_path(socket_name));
    return fixed;
}
