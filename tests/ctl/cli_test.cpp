// orvex-ctl's entry and the checks of the scanning commands that need no daemon.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>

#include "tool_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// One invocation of the tool and what it must produce. status is compared exactly and out only as
// a substring, so "" there accepts any output. err must match whole, so "" there demands a silent
// standard error.
struct cli_case_t {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // standard error, whole
};

// Used by gtest to name a case in failure messages, spelled as the command line would be typed.
void PrintTo(const cli_case_t& test, std::ostream* out)
{
    *out << "orvex-ctl";
    for (const auto& arg : test.args)
        *out << ' ' << arg;
}

class cli_test : public testing::TestWithParam<cli_case_t> {};

// ORV_PUBLIC_SOCKET points at a path that cannot exist, so every case that gets as far as
// connecting fails with the same fixed pair of errors instead of depending on the machine.
TEST_P(cli_test, prints_and_exits_as_expected)
{
    const cli_case_t& expected = GetParam();
    tool_result_t result = run_tool(expected.args, {{"ORV_PUBLIC_SOCKET", "/nonexistent/public"}});
    EXPECT_EQ(result.status, expected.status);
    EXPECT_THAT(result.out, HasSubstr(expected.out));
    EXPECT_EQ(result.err, expected.err);
}

// The trailing newline is part of the expected substring, so the version must end its line.
const std::string version = "orvex-ctl 11.0.11.1903272330\n";
const std::string usage = "Usage: orvex-ctl [common options] <command> [args] [command options]\n";
// The "_" case expects the ambiguity message to name every command in exactly this order, because
// standard error is compared whole.
const std::string all_words =
    "appinfo, baseinfo, bootscan, certificate, cfset, cfshow, checkmail, hqconnect, hqdisconnect, flowscan, idpass, "
    "netscan, nssquarantine, nssthreats, procscan, proxyscan, quarantine, rawscan, reload, remotescan, scan, stat, "
    "threats, update, vpn";

// The cases expect options and command names to match regardless of case and underscores, and
// "ver_SION" to print the version while the prefix "vers" is an unknown command. "-v" wins over a
// following command, while an invalid value is still reported even when "-h" follows. Paths that
// do not exist only warn: the scan finishes with status 0 and zero counts, without connecting. A
// real path such as "/" does need the socket and fails with status 23.
INSTANTIATE_TEST_SUITE_P(
    entry, cli_test,
    testing::Values(
        cli_case_t{{}, 0, usage, ""},
        cli_case_t{{"-h"}, 0, "\nEnvironment variables for connection:\n  ORV_ADMIN_SOCKET       the value", ""},
        cli_case_t{{"-v"}, 0, version, ""},
        cli_case_t{{"--VERSION"}, 0, version, ""},
        cli_case_t{{"--vers"}, 0, version, ""},
        cli_case_t{{"ver_SION"}, 0, version, ""},
        cli_case_t{{"-v", "scan", "/tmp"}, 0, version, ""},
        cli_case_t{{"vers"}, 60, "", "Error: vers: Unknown command\n"},
        cli_case_t{{"cf"}, 60, "", "Error: cf: Ambiguous command, matches: cfset, cfshow\n"},
        cli_case_t{{"s"}, 60, "", "Error: s: Ambiguous command, matches: scan, stat\n"},
        cli_case_t{{"hq"}, 60, "", "Error: hq: Ambiguous command, matches: hqconnect, hqdisconnect\n"},
        cli_case_t{{"_"}, 60, "", "Error: _: Ambiguous command, matches: " + all_words + "\n"},
        cli_case_t{{"--version=1"}, 125, "", "Error: option '--version' does not take any arguments\n"},
        cli_case_t{{"Sc_an"}, 125, "", "Error: Scan path not given\n"},
        cli_case_t{{"scan", "--ArchiveMaxLevel=-1"}, 125, "",
                   "Error: the value for option '--ArchiveMaxLevel' must be <= 60\n"},
        cli_case_t{{"scan", "--MailMaxLevel=61", "-h"}, 125, "",
                   "Error: the value for option '--MailMaxLevel' must be <= 60\n"},
        cli_case_t{{"scan", "--MaxCompressionRatio=1", "/"}, 125, "",
                   "Error: the value for option '--MaxCompressionRatio' must be >= 2\n"},
        cli_case_t{{"scan", "--Report=fancy", "/"}, 125, "",
                   "Error: the argument ('fancy') for option '--Report' is invalid\n"},
        cli_case_t{{"scan", "--Stdin", "--Stdin0"}, 125, "", "Error: Mutually exclusive options are not allowed\n"},
        cli_case_t{{"scan", "--OnAdware=cure", "/"}, 125, "",
                   "Error: the value CURE for option '--OnAdware' is invalid\n"},
        cli_case_t{{"scan", "/nonexistent/a", "/nonexistent/b"}, 0,
                   "Scanned objects: 0, scan errors: 0, threats found: 0, threats neutralized: 0.\n",
                   "Warning: No such file or directory: \"/nonexistent/a\"\n"
                   "Warning: No such file or directory: \"/nonexistent/b\"\n"},
        cli_case_t{{"scan", "/"}, 23, "",
                   "Error: connect: No such file or directory: \"/nonexistent/public\"\n"
                   "Error: Cannot connect to VadodoR public socket\n"},
        cli_case_t{{"bootscan"}, 125, "", "Error: Device path not given\n"},
        cli_case_t{{"bootscan", "ALL", "/dev/sda"}, 125, "", "Error: ALL must be the only value\n"},
        cli_case_t{{"bootscan", "/dev/sda", "all"}, 125, "", "Error: ALL must be the only value\n"},
        cli_case_t{{"procscan", "--ArchiveMaxLevel", "3"}, 125, "", "Error: unrecognised option '--ArchiveMaxLevel'\n"},
        cli_case_t{{"procscan", "--ContainerMaxLevel=61"}, 125, "",
                   "Error: the value for option '--ContainerMaxLevel' must be <= 60\n"},
        cli_case_t{{"procscan"}, 23, "",
                   "Error: connect: No such file or directory: \"/nonexistent/public\"\n"
                   "Error: Cannot connect to VadodoR public socket\n"}));

// A help page check. head must begin standard output exactly, and each part of in_order must occur
// at or after the position of the one before it.
struct help_case_t {
    std::vector<std::string> args;
    std::string head;                  // the start of standard output
    std::vector<std::string> in_order;  // parts that follow it, in this order
};

// Only the command word is printed, since every case is that command followed by "-h".
void PrintTo(const help_case_t& test, std::ostream* out)
{
    *out << test.args.front();
}

class help_test : public testing::TestWithParam<help_case_t> {};

// The socket variable points nowhere, so a help page that tried to connect would fail the empty
// err and zero status checks.
TEST_P(help_test, lists_every_option_in_order_without_connecting)
{
    const help_case_t& test = GetParam();
    tool_result_t result = run_tool(test.args, {{"ORV_PUBLIC_SOCKET", "/nonexistent/public"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, StartsWith(test.head));
    // at moves to where the last part was found, not past it. Two parts found at the same offset
    // therefore still count as in order, and the parts must be distinct enough not to match each
    // other's text.
    std::size_t at = 0;
    for (const std::string& part : test.in_order) {
        std::size_t found = result.out.find(part, at);
        // ASSERT ends the test at the first missing or out-of-order part, which also skips the
        // check for hidden names below.
        ASSERT_NE(found, std::string::npos) << part;
        at = found;
    }
    // None of these names may appear anywhere in the help text.
    for (const char* hidden : {"_scan_path", "_dev_path", "_command"})
        EXPECT_EQ(result.out.find(hidden), std::string::npos) << hidden;
}

// The trailing space in "--Stdin " keeps it from matching inside "--Stdin0". The newlines after
// "limit container nesting level" and "cure infected" check that those descriptions end there. The
// rawscan page starts its options with "--ScanEngine" rather than "-a".
INSTANTIATE_TEST_SUITE_P(
    scanning_commands, help_test,
    testing::Values(
        help_case_t{{"scan", "-h"},
                    "Scan file or directory\nUsage: orvex-ctl scan <path_to_scan> [options]\n"
                    "Available options:\n  -a [ --Autonomous ]",
                    {"--Report", "--ScanTimeout", "--PackerMaxLevel", "--ArchiveMaxLevel", "--MailMaxLevel",
                     "--ContainerMaxLevel", "--MaxCompressionRatio", "--HeuristicAnalysis", "--OnKnownVirus",
                     "--OnHacktools", "--Stdin ", "--Stdin0", "--Debug", "Environment variables for autonomous mode:",
                     "ORV_VADODOR_EXE"}},
        help_case_t{{"bootscan", "-h"},
                    "Scan disk device boot record\nUsage: orvex-ctl bootscan <block_device> | ALL [options]\n"
                    "Available options:\n  -a [ --Autonomous ]",
                    {"--Report", "--ScanTimeout", "--HeuristicAnalysis", "--Cure", "cure infected boot record",
                     "--ShellTrace", "--Debug", "Environment variables for autonomous mode:", "ORV_VADODOR_EXE"}},
        help_case_t{{"procscan", "-h"},
                    "Scan running processes\nUsage: orvex-ctl procscan [options]\nAvailable options:\n"
                    "  -a [ --Autonomous ]",
                    {"--Report", "--ScanTimeout", "--PackerMaxLevel", "--HeuristicAnalysis", "--ContainerMaxLevel",
                     "limit container nesting level\n", "--OnKnownVirus", "--OnHacktools", "--Debug",
                     "Environment variables for autonomous mode:", "ORV_VADODOR_EXE"}},
        help_case_t{{"rawscan", "-h"},
                    "Scan files using ScanEngine\nUsage: orvex-ctl rawscan <path> [options]\nAvailable options:\n"
                    "  --ScanEngine",
                    {"path to ScanEngine socket", "--Report", "--ScanTimeout",
                     "--PackerMaxLevel", "--ArchiveMaxLevel", "--MailMaxLevel", "--ContainerMaxLevel",
                     "--MaxCompressionRatio", "--HeuristicAnalysis", "--Cure", "cure infected\n", "--ListCleanItems",
                     "--ShellTrace", "--Debug", "Environment variables for autonomous mode:", "ORV_SCAN_ENGINE_EXE"}}));

// The link's target is a regular file, yet the scan is expected to warn "Not a regular file" about
// the link itself and exit with status 0. The test sets no socket variable for this run.
TEST(scan_paths, a_symbolic_link_is_dropped_even_when_it_names_a_file)
{
    temp_dir_t temp("ctl-");
    const std::string dir = temp.path().string();
    std::filesystem::create_symlink("/etc/hostname", dir + "/link");
    tool_result_t result = run_tool({"scan", dir + "/link"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Warning: Not a regular file: \"" + dir + "/link\"\n");
}

} // namespace
