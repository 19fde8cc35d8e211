// orvex-ctl's entry and the checks of the scan command that need no daemon.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>

#include "tool_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

struct cli_case_t {
    std::vector<std::string> args;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // standard error, whole
};

void PrintTo(const cli_case_t& test, std::ostream* out)
{
    *out << "orvex-ctl";
    for (const auto& arg : test.args)
        *out << ' ' << arg;
}

class cli_test : public testing::TestWithParam<cli_case_t> {};

TEST_P(cli_test, prints_and_exits_as_expected)
{
    const cli_case_t& expected = GetParam();
    tool_result_t result = run_tool(expected.args, {{"ORV_PUBLIC_SOCKET", "/nonexistent/public"}});
    EXPECT_EQ(result.status, expected.status);
    EXPECT_THAT(result.out, HasSubstr(expected.out));
    EXPECT_EQ(result.err, expected.err);
}

const std::string version = "orvex-ctl 11.0.11.1903272330\n";
const std::string usage = "Usage: orvex-ctl [common options] <command> [args] [command options]\n";
const std::string all_words =
    "appinfo, baseinfo, bootscan, certificate, cfset, cfshow, checkmail, hqconnect, hqdisconnect, flowscan, idpass, "
    "netscan, nssquarantine, nssthreats, procscan, proxyscan, quarantine, rawscan, reload, remotescan, scan, stat, "
    "threats, update, vpn";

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
                   "Error: Cannot connect to VadodoR public socket\n"}));

TEST(scan_help, lists_every_option_in_order_without_connecting)
{
    tool_result_t result = run_tool({"scan", "-h"}, {{"ORV_PUBLIC_SOCKET", "/nonexistent/public"}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(result.out, StartsWith("Scan file or directory\nUsage: orvex-ctl scan <path_to_scan> [options]\n"
                                       "Available options:\n  -a [ --Autonomous ]"));
    std::size_t at = 0;
    for (const char* option : {"--Report", "--ScanTimeout", "--PackerMaxLevel", "--ArchiveMaxLevel", "--MailMaxLevel",
                               "--ContainerMaxLevel", "--MaxCompressionRatio", "--HeuristicAnalysis", "--OnKnownVirus",
                               "--OnHacktools", "--Stdin ", "--Stdin0", "--Debug",
                               "Environment variables for autonomous mode:", "ORV_VADODOR_EXE"}) {
        std::size_t found = result.out.find(option, at);
        ASSERT_NE(found, std::string::npos) << option;
        at = found;
    }
    EXPECT_EQ(result.out.find("_scan_path"), std::string::npos);
}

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
