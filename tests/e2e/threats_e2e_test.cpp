// orvex-ctl threats and quarantine through the real orvex-vadodor, with the
// stand-in's file checker keeping the threat that a scan found.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_daemon.h"
#include "standin_fcheck_clients.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

using e2e_threats = e2e_daemon_test;

TEST_F(e2e_threats, a_found_threat_is_listed_quarantined_and_restored)
{
    const fs::path infected = tree_ / "eicar.com";
    write(infected, standin_eicar);
    write(tree_ / "clean.txt", "hello");
    start_daemon("config;info;hup-reload");
    // The scan records the threat with the file checker, which the threats command then lists.
    ASSERT_EQ(run_tool({"scan", tree_.string()}, env()).status, 0);

    tool_result_t result = run_tool({"threats"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("ID: 1\nPath: " + infected.string() +
                                       "\nThreat: EICAR Test File (NOT a Virus!) (Known virus)\n"
                                       "File info: size = 68 bytes, "));
    // The threat is attributed to the tool's own scan.
    EXPECT_THAT(result.out, HasSubstr("; FOUND by Ctl (pid "));

    // all quarantines every listed threat; the file must leave its original path.
    result = run_tool({"threats", "--Quarantine=all"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("; Quarantine OK\n\n"));
    EXPECT_FALSE(fs::exists(infected));
    // Handled, the threat no longer needs attention.
    EXPECT_EQ(run_tool({"threats"}, env()).out, "");

    result = run_tool({"quarantine"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("ID: 1@standin\nOriginal path: " + infected.string() + "\nQuarantined: "));

    // Restoring by full ID puts the original bytes back at the original path and empties the
    // quarantine list.
    result = run_tool({"quarantine", "--Restore=1@standin"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1@standin: OK\n");
    EXPECT_EQ(read_file(infected), standin_eicar);
    EXPECT_EQ(run_tool({"quarantine"}, env()).out, "");

    expect_clean_shutdown();
}

// The daemon's application information tells where the NSS scanner is: here
// nowhere, because it is not installed or because it does not run.
TEST_F(e2e_threats, the_nss_commands_learn_that_the_scanner_is_not_installed)
{
    start_daemon("config;info;hup-reload");
    // Without an NSS section, each command ends with status 10 and the same error text.
    for (const char* command : {"nssthreats", "nss_quarantine"}) {
        tool_result_t result = run_tool({command}, env());
        EXPECT_EQ(result.status, 10) << command << result.err;
        EXPECT_EQ(result.err, "Error: NSS: Component is not installed\n") << command;
    }
}

TEST_F(e2e_threats, the_nss_commands_learn_that_the_scanner_does_not_run)
{
    fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / "NSS");
    // The scanner is configured but with Start = no, so it is installed yet not running.
    write(ini_, read_file(ini_) + "\n[NSS]\nExePath = " + (dir_.path() / "NSS").string() + "\nStart = no\n");
    start_daemon("config;info;hup-reload");
    tool_result_t result = run_tool({"nssthreats", "--Cure=1"}, env());
    // Status 125 and its message differ from the not-installed case, separating a scanner that is
    // absent from one that is not running.
    EXPECT_EQ(result.status, 125) << result.err;
    EXPECT_EQ(result.err, "Error: NSS is not available\n");
}

} // namespace
