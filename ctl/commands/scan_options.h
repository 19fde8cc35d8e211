#pragma once
// The options that the scanning commands share. Each adder binds one option
// to the command's member; the checked ones validate as the line is parsed.

#include <cstdint>
#include <string>

#include <boost/program_options/options_description.hpp>

#include "ctl/reporter.h"

namespace oc_scan_options {

using description_t = boost::program_options::options_description;

void add_autonomous(description_t& options, bool& autonomous);
void add_report(description_t& options, oc_report_type_t& report);
void add_scan_timeout(description_t& options, std::uint32_t& milliseconds);
void add_packer_max_level(description_t& options, std::int32_t& level);
// Fails with "the value for option '--ArchiveMaxLevel' must be <= 60".
void add_archive_max_level(description_t& options, std::int32_t& level);
void add_mail_max_level(description_t& options, std::int32_t& level);
void add_container_max_level(description_t& options, std::int32_t& level,
                             const char* help = "limit container (like html) nesting level");
// Fails with "the value for option '--MaxCompressionRatio' must be >= 2".
void add_max_compression_ratio(description_t& options, std::int32_t& ratio);
void add_heuristic_analysis(description_t& options, bool& on, const char* help = "use heuristic analysis ON, OFF");
void add_scan_engine(description_t& options, std::string& socket_path);
void add_cure(description_t& options, bool& cure, const char* help = "cure infected");
void add_shell_trace(description_t& options, bool& on);
void add_list_clean_items(description_t& options, bool& on);
void add_debug(description_t& options, bool& debug);

// The limits and the heuristics switch that most scanning commands offer,
// at the defaults the tool sends when the user gives none.
struct limits_t {
    std::uint32_t scan_timeout = 0;
    std::int32_t packer_max_level = 8;
    std::int32_t archive_max_level = 8;
    std::int32_t mail_max_level = 8;
    std::int32_t container_max_level = 8;
    std::int32_t max_compression_ratio = 3000;
    bool heuristic_analysis = true;
};

// Adds ScanTimeout, PackerMaxLevel, ArchiveMaxLevel, MailMaxLevel,
// ContainerMaxLevel, MaxCompressionRatio and HeuristicAnalysis, in this order.
void add_limits(description_t& options, limits_t& limits, const char* heuristic_help = "use heuristic analysis ON, OFF");

// The same options, with the four levels and the ratio read as unsigned
// 32-bit numbers: up to 4294967295, and "-1" refused.
void add_unsigned_limits(description_t& options, limits_t& limits, const char* heuristic_help);

// Copies every limit into a request's options of the same field names, each
// marked present (the levels and the ratio as unsigned 32-bit numbers), so
// that the tool's defaults and not the schema's reach the service.
template <typename Options> void copy_limits(const limits_t& limits, Options& options)
{
    options.set_scan_timeout_ms(limits.scan_timeout);
    options.set_heuristic_analysis(limits.heuristic_analysis);
    options.set_packer_max_level(static_cast<std::uint32_t>(limits.packer_max_level));
    options.set_archive_max_level(static_cast<std::uint32_t>(limits.archive_max_level));
    options.set_mail_max_level(static_cast<std::uint32_t>(limits.mail_max_level));
    options.set_container_max_level(static_cast<std::uint32_t>(limits.container_max_level));
    options.set_max_compression_ratio(static_cast<std::uint32_t>(limits.max_compression_ratio));
}

} // namespace oc_scan_options
