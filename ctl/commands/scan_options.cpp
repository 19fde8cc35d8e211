/*
 * Registers the scanning commands' shared options with Boost.Program_options, each bound to a
 * variable the caller owns and must keep alive until the values are stored. The four nesting
 * levels and the compression ratio go through limit(): either read as a signed 32-bit number
 * straight into the target, or read strictly as unsigned through oc_unsigned_t and written back by
 * a notifier as the signed number of the same bits. Range checks run in notifiers, so a bad value
 * throws only when the parsed values are notified. add_limits and add_unsigned_limits register the
 * same seven options through add_all_limits and differ only in that reading.
 */
#include "ctl/commands/scan_options.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <boost/program_options/value_semantic.hpp>

#include "ctl/commands/unsigned_option.h"

namespace po = boost::program_options;

namespace oc_scan_options {

namespace {

using check_t = std::function<void(std::uint32_t)>;
using unsigned_t = oc_unsigned_t<std::uint32_t>;

// Values are compared as unsigned numbers, so -1 is above every limit.
check_t at_most_60(const std::string& name)
{
    // The check runs later, at notify time, so the name is captured by value and not by reference.
    // Example: 61 throws, 60 passes, and a signed -1 arrives as 4294967295 and throws too.
    return [name](std::uint32_t value) {
        if (value > 60)
            throw std::runtime_error("the value for option '--" + name + "' must be <= 60");
    };
}

// Used only for the ratio, so the option name in the message is fixed; 0 and 1 are refused.
void at_least_2(std::uint32_t value)
{
    if (value < 2)
        throw std::runtime_error("the value for option '--MaxCompressionRatio' must be >= 2");
}

// A limit read as a signed or an unsigned 32-bit number, kept in `target`
// as the signed number of the same bits and checked as unsigned.
po::value_semantic* limit(std::int32_t& target, std::int32_t fallback, bool read_unsigned, check_t check)
{
    // The option's own type is unsigned_t, so it cannot bind to the int32 target; the notifier
    // writes the target instead. Boost also notifies defaulted values, so the target is set to the
    // fallback's bits even when the option is absent.
    if (read_unsigned)
        return po::value<unsigned_t>()
            ->default_value(unsigned_t{static_cast<std::uint32_t>(fallback)})
            ->notifier([&target, check](unsigned_t value) {
                // The check is null for options registered as unchecked.
                if (check)
                    check(value.value);
                // Keeps the bits. Example: 4294967295 is stored as -1, and copy_limits turns it
                // back into 4294967295 for the request.
                target = static_cast<std::int32_t>(value.value);
            });
    // The signed branch lets Boost write the parsed value or the fallback straight into the
    // target.
    auto* value = po::value<std::int32_t>(&target)->default_value(fallback);
    // The value is checked as unsigned, so any negative level fails the 60 limit.
    if (check)
        value->notifier([check](std::int32_t v) { check(static_cast<std::uint32_t>(v)); });
    return value;
}

void add_level(description_t& options, const char* name, std::int32_t& level, const char* help, bool checked,
               bool read_unsigned = false)
{
    // Every level defaults to 8, the same as limits_t's fields.
    options.add_options()(name, limit(level, 8, read_unsigned, checked ? at_most_60(name) : nullptr), help);
}

void add_ratio(description_t& options, std::int32_t& ratio, bool read_unsigned)
{
    // 3000 matches limits_t's default ratio.
    options.add_options()("MaxCompressionRatio", limit(ratio, 3000, read_unsigned, at_least_2),
                          "limit compression ratio (must be >= 2)");
}

// Only the levels and the ratio depend on read_unsigned; the timeout and the heuristics switch are
// registered the same way in both modes.
void add_all_limits(description_t& options, limits_t& limits, const char* heuristic_help, bool read_unsigned)
{
    add_scan_timeout(options, limits.scan_timeout);
    add_level(options, "PackerMaxLevel", limits.packer_max_level, "limit packer nesting level", false, read_unsigned);
    add_level(options, "ArchiveMaxLevel", limits.archive_max_level, "limit archive (like zip) nesting level", true,
              read_unsigned);
    add_level(options, "MailMaxLevel", limits.mail_max_level, "limit mail (like pst, tbb) nesting level", true,
              read_unsigned);
    add_level(options, "ContainerMaxLevel", limits.container_max_level, "limit container (like html) nesting level",
              true, read_unsigned);
    add_ratio(options, limits.max_compression_ratio, read_unsigned);
    add_heuristic_analysis(options, limits.heuristic_analysis, heuristic_help);
}

} // namespace

void add_autonomous(description_t& options, bool& autonomous)
{
    options.add_options()("Autonomous,a", po::bool_switch(&autonomous), "start autonomous component set");
}

void add_report(description_t& options, oc_report_type_t& report)
{
    options.add_options()("Report", po::value<oc_report_type_t>(&report)->default_value(BRIEF),
                          "report type BRIEF or DEBUG");
}

void add_scan_timeout(description_t& options, std::uint32_t& milliseconds)
{
    options.add_options()("ScanTimeout", po::value<std::uint32_t>(&milliseconds)->default_value(0),
                          "scan timeout (in ms), 0 means no timeout");
}

void add_packer_max_level(description_t& options, std::int32_t& level)
{
    // Registered unchecked, so unlike the other levels any value of the option's type passes.
    add_level(options, "PackerMaxLevel", level, "limit packer nesting level", false);
}

void add_archive_max_level(description_t& options, std::int32_t& level)
{
    add_level(options, "ArchiveMaxLevel", level, "limit archive (like zip) nesting level", true);
}

void add_mail_max_level(description_t& options, std::int32_t& level)
{
    add_level(options, "MailMaxLevel", level, "limit mail (like pst, tbb) nesting level", true);
}

void add_container_max_level(description_t& options, std::int32_t& level, const char* help)
{
    add_level(options, "ContainerMaxLevel", level, help, true);
}

void add_max_compression_ratio(description_t& options, std::int32_t& ratio)
{
    add_ratio(options, ratio, false);
}

void add_heuristic_analysis(description_t& options, bool& on, const char* help)
{
    // The second argument is only the text shown in help instead of "1". Boost's bool reading
    // takes words such as on/off, yes/no, true/false and 1/0.
    options.add_options()("HeuristicAnalysis", po::value<bool>(&on)->default_value(true, "ON"), help);
}

void add_scan_engine(description_t& options, std::string& socket_path)
{
    // The empty default stands for "no socket given".
    options.add_options()("ScanEngine", po::value<std::string>(&socket_path)->default_value(""),
                          "path to ScanEngine socket, if not given an autonomous ScanEngine will be started");
}

void add_cure(description_t& options, bool& cure, const char* help)
{
    // As with HeuristicAnalysis, "no" is only the default's help text.
    options.add_options()("Cure", po::value<bool>(&cure)->default_value(false, "no"), help);
}

void add_shell_trace(description_t& options, bool& on)
{
    options.add_options()("ShellTrace", po::bool_switch(&on), "turn on shell trace");
}

void add_list_clean_items(description_t& options, bool& on)
{
    options.add_options()("ListCleanItems", po::bool_switch(&on), "list clean items in compound files");
}

void add_debug(description_t& options, bool& debug)
{
    options.add_options()("Debug,d", po::bool_switch(&debug), "extended diagnostic output");
}

void add_limits(description_t& options, limits_t& limits, const char* heuristic_help)
{
    // Signed reading: negative levels are accepted, but the checked ones then fail the limit of
    // 60.
    add_all_limits(options, limits, heuristic_help, false);
}

void add_unsigned_limits(description_t& options, limits_t& limits, const char* heuristic_help)
{
    add_all_limits(options, limits, heuristic_help, true);
}

} // namespace oc_scan_options
