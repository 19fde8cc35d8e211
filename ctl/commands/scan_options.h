#pragma once
// The options that the scanning commands share. Each adder binds one option
// to the command's member; the checked ones validate as the line is parsed.

#include <cstdint>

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
void add_container_max_level(description_t& options, std::int32_t& level);
// Fails with "the value for option '--MaxCompressionRatio' must be >= 2".
void add_max_compression_ratio(description_t& options, std::int32_t& ratio);
void add_heuristic_analysis(description_t& options, bool& on);
void add_debug(description_t& options, bool& debug);

} // namespace oc_scan_options
