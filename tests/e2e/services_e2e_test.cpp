// orvex-ctl's NSS and VPN commands through the real orvex-vadodor, with the
// stand-in as the NSS-volume scanner and as the VPN service.
#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_daemon.h"
#include "standin_fcheck_clients.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

class e2e_services : public e2e_daemon_test {
protected:
    // The stand-in as `role`, configured by `section`'s lines.
    void add_component(const std::string& role, const std::string& lines)
    {
        fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        // The file is reread on each call, so several sections can be added one after another.
        write(ini_, read_file(ini_) + "\n[" + role + "]\nExePath = " + (dir_.path() / role).string() + "\n" + lines);
    }
};

TEST_F(e2e_services, a_threat_on_a_volume_is_quarantined_and_restored_through_the_scanner)
{
    const fs::path volumes = dir_.path() / "volumes";
    const fs::path infected = volumes / "share/eicar.com";
    write(infected, standin_eicar);
    write(volumes / "share/clean.txt", "hello");
    // Start = yes launches the scanner with the daemon; it looks for threats under the volumes
    // directory.
    add_component("NSS", "Start = yes\nNssVolumesMountDir = " + volumes.string() + "\n");
    start_daemon("config;info;hup-reload");

    // The scanner's socket is known once the scanner has told the daemon.
    tool_result_t result;
    // Retried until it succeeds, because the daemon learns the scanner's socket only after the
    // scanner reports it.
    ASSERT_TRUE(wait_until([&] { return (result = run_tool({"nssthreats"}, env())).status == 0; })) << result.err;
    EXPECT_THAT(result.out, StartsWith("ID: 1\nPath: " + infected.string() +
                                       "\nThreat: EICAR Test File (NOT a Virus!) (Known virus)\n"));
    EXPECT_THAT(result.out, HasSubstr("; FOUND by NSS (pid "));

    // Quarantines threat ID 1; the infected file must then be gone from the volume.
    result = run_tool({"nssthreats", "--Quarantine=1"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("; Quarantine OK\n\n"));
    EXPECT_FALSE(fs::exists(infected));

    result = run_tool({"nssquarantine"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // Quarantine entries from this scanner carry the @nss suffix on their ID.
    EXPECT_THAT(result.out, StartsWith("ID: 1@nss\nOriginal path: " + infected.string() + "\n"));

    const fs::path target = dir_.path() / "restored";
    fs::create_directory(target);
    // ALL restores every entry into the target directory under its original file name, with no
    // output on success.
    result = run_tool({"nssquarantine", "--Restore=ALL", "--TargetPath", target.string()}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(read_file(target / "eicar.com"), standin_eicar);
    expect_clean_shutdown();
}

TEST_F(e2e_services, the_vpn_service_starts_on_demand_and_hands_out_pins)
{
    // An empty section: the service is not started up front but on the first vpn command.
    add_component("VPND", "");
    start_daemon("config;info;hup-reload");
    tool_result_t result = run_tool({"vpn", "--CreateNetwork", "office"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "VPND: CreateNetwork: OK\n");
    result = run_tool({"vpn", "-g", "3"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // -g 3 prints three pins of at least six digits, one per line, and -p must list the same pins.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("([0-9]{6,}\n){3}"))) << result.out;
    EXPECT_EQ(run_tool({"vpn", "-p"}, env()).out, result.out);
    result = run_tool({"vpn", "--CreateNetwork", "office"}, env());
    // Creating a network whose name already exists fails with status 34 and suggests a free name.
    EXPECT_EQ(result.status, 34);
    EXPECT_THAT(result.err, HasSubstr("Consider using name \"office-2\""));
    expect_clean_shutdown();
}

} // namespace
