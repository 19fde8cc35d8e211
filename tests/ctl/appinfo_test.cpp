// orvex-ctl appinfo: the line of each component, which entries it shows and
// in what order, and Follow.
#include <signal.h>

#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ctl/commands/appinfo_line.h"
#include "hqagent_appinfo.pb.h"
#include "httpd_appinfo.pb.h"
#include "info_fixture.h"
#include "linux_warden_appinfo.pb.h"
#include "maild_appinfo.pb.h"
#include "ncheck_appinfo.pb.h"
#include "root_appinfo.pb.h"
#include "se_appinfo.pb.h"
#include "tool_process.h"
#include "vpnd_appinfo.pb.h"

namespace {

using testing::HasSubstr;

// An AppInfo with only app, pid and config revision set. With no switch or exit time, the line
// shows it as RUNNING followed by that revision.
ox::AppInfo running(ox::Application app, int pid, unsigned revision = 3)
{
    ox::AppInfo info;
    info.set_app(app);
    info.set_pid(pid);
    info.set_config_revision(revision);
    return info;
}

// Adds a virus base with the given record count and load result. Only bases loaded with EC_OK are
// summed in the line: 100 OK, 50 failed and 7 OK show 107.
ox::SEVirusBase* base(ox::SEAppInfo& se, unsigned records, ox::ErrorCode result)
{
    ox::SEVirusBase* base = se.add_virus_base();
    base->set_path("/bases/a.vdb");
    base->set_virus_records(records);
    base->set_version(1);
    base->set_timestamp(0);
    base->set_md5("");
    base->set_load_result(result);
    return base;
}

// what names the case in failure output. info is a factory, so each run builds its own message.
struct line_case_t {
    const char* what;
    std::function<ox::AppInfo()> info;
    std::string line;
};

class appinfo_line : public testing::TestWithParam<line_case_t> {};

TEST_P(appinfo_line, shows_the_state_and_the_details_of_the_application)
{
    EXPECT_EQ(oc_appinfo_line(GetParam().info()), GetParam().line) << GetParam().what;
}

// Each expected line is name; pid; state, with details following only while the component is
// RUNNING.
const line_case_t line_cases[] = {
    {"daemon", [] {
         // Two installed apps and a one-entry runlist; both lists are printed by app name in the
         // order given.
         ox::AppInfo info = running(ox::APP_VADODOR, 10, 7);
         auto* root = info.MutableExtension(ox::root_info);
         for (ox::Application app : {ox::APP_SCAN_ENGINE, ox::APP_FILE_CHECK}) {
             auto* installed = root->add_installed_app();
             installed->set_app(app);
             installed->set_exe_path("/x");
             installed->set_install_time(0);
             installed->set_ini_section("x");
         }
         root->add_runlist(ox::APP_SCAN_ENGINE);
         return info;
     }, "VadodoR; 10; RUNNING 7; Installed (ScanEngine FileCheck), Should run (ScanEngine)"},
    {"daemon with nothing installed", [] {
         // An empty root_info still prints both lists, empty.
         ox::AppInfo info = running(ox::APP_VADODOR, 10, 1);
         info.MutableExtension(ox::root_info);
         return info;
     }, "VadodoR; 10; RUNNING 1; Installed (), Should run ()"},
    {"scan engine: only the bases that loaded count", [] {
         ox::AppInfo info = running(ox::APP_SCAN_ENGINE, 20);
         auto* se = info.MutableExtension(ox::se_info);
         se->set_core_engine_version("5.1");
         base(*se, 100, ox::EC_OK);
         base(*se, 50, ox::EC_NETWORK_ERROR);
         base(*se, 7, ox::EC_OK);
         return info;
     }, "ScanEngine; 20; RUNNING 3; Core engine 5.1, 107 virus records, max forks 0"},
    {"scan engine whose bases all failed", [] {
         ox::AppInfo info = running(ox::APP_SCAN_ENGINE, 20);
         auto* se = info.MutableExtension(ox::se_info);
         se->set_core_engine_version("5.1");
         se->set_max_forks(4);
         base(*se, 100, ox::EC_NETWORK_ERROR);
         return info;
     }, "ScanEngine; 20; RUNNING 3; Core engine 5.1, 0 virus records, max forks 4"},
    {"scan engine without a version", [] { return running(ox::APP_SCAN_ENGINE, 20); },
     "ScanEngine; 20; RUNNING 3; Loading bases"},
    {"starting wins over every later state", [] {
         // With switch_on_time set the line shows STARTING..., and the switch-off and exit fields
         // are ignored.
         ox::AppInfo info = running(ox::APP_SCAN_ENGINE, 20);
         info.set_switch_on_time(5);
         info.set_switch_off_time(6);
         info.set_exit_code(ox::EC_NETWORK_ERROR);
         return info;
     }, "ScanEngine; 20; STARTING..."},
    {"terminating", [] {
         // A switch-off time without a switch-on time shows TERMINATING...
         ox::AppInfo info = running(ox::APP_FILE_CHECK, 30);
         info.set_switch_off_time(6);
         info.set_exit_code(ox::EC_NETWORK_ERROR);
         return info;
     }, "FileCheck; 30; TERMINATING..."},
    {"terminated", [] {
         // An exit time shows TERMINATED followed by the exit code's number and its message.
         ox::AppInfo info = running(ox::APP_FILE_CHECK, 30);
         info.set_exit_time(6);
         info.set_exit_code(ox::EC_NETWORK_ERROR);
         return info;
     }, "FileCheck; 30; TERMINATED 29 Network error"},
    {"file checker has no details", [] { return running(ox::APP_FILE_CHECK, 30); }, "FileCheck; 30; RUNNING 3"},
    {"web filter in a state worth showing", [] {
         ox::AppInfo info = running(ox::APP_HTTPD, 40);
         info.MutableExtension(ox::httpd_info)->set_wcb_state(ox::EC_NETWORK_ERROR);
         return info;
     }, "HTTPD; 40; RUNNING 3; WCB: Network error"},
    {"web filter fine or unknown", [] {
         ox::AppInfo info = running(ox::APP_HTTPD, 40);
         // EC_UNKNOWN_STATE is not shown, so the line ends after the state.
         info.MutableExtension(ox::httpd_info)->set_wcb_state(ox::EC_UNKNOWN_STATE);
         return info;
     }, "HTTPD; 40; RUNNING 3"},
    {"mail daemon: only the states worth showing", [] {
         // The scan state EC_OK and the vaderetro state EC_UNKNOWN_STATE are left out, and the two
         // error states are joined with semicolons.
         ox::AppInfo info = running(ox::APP_MAILD, 50);
         auto* maild = info.MutableExtension(ox::maild_info);
         maild->set_scan_state(ox::EC_OK);
         maild->set_wcb_state(ox::EC_NETWORK_ERROR);
         maild->set_vaderetro_state(ox::EC_UNKNOWN_STATE);
         maild->set_dnsxl_state(ox::EC_NETWORK_ERROR);
         return info;
     }, "MailD; 50; RUNNING 3; WCB: Network error; DnsXl: Network error"},
    {"central-server agent connected, last on-line", [] {
         // The accepted server gives Connected, and the last log entry, being connected_ok, gives
         // on-line.
         ox::AppInfo info = running(ox::APP_HQAGENT, 60);
         auto* agent = info.MutableExtension(ox::hqagent_info);
         agent->set_accepted_by_server("hq:443");
         auto* log = agent->add_log();
         log->set_time(1);
         log->set_endpoint("hq:443");
         log->set_connecting(true);
         log = agent->add_log();
         log->set_time(2);
         log->set_endpoint("hq:443");
         log->set_connected_ok(true);
         return info;
     }, "HQAgent; 60; RUNNING 3; Connected hq:443, on-line"},
    {"central-server agent pending, last off-line", [] {
         // A pending server and a last log entry that only paused give Pending and off-line.
         ox::AppInfo info = running(ox::APP_HQAGENT, 60);
         auto* agent = info.MutableExtension(ox::hqagent_info);
         agent->set_pending_on_server("hq:443");
         auto* log = agent->add_log();
         log->set_time(1);
         log->set_endpoint("hq:443");
         log->set_paused_ms(5);
         return info;
     }, "HQAgent; 60; RUNNING 3; Pending hq:443, off-line"},
    {"central-server agent without a server", [] {
         // No server at all shows Standalone.
         ox::AppInfo info = running(ox::APP_HQAGENT, 60);
         info.MutableExtension(ox::hqagent_info);
         return info;
     }, "HQAgent; 60; RUNNING 3; Standalone"},
    {"network checker", [] {
         // Zero local forks shows local scan unavailable, and with 6 remote forks the total shows
         // 6.
         ox::AppInfo info = running(ox::APP_NET_CHECK, 70);
         auto* ncheck = info.MutableExtension(ox::ncheck_info);
         ncheck->set_local_se_forks(0);
         ncheck->set_remote_se_forks(6);
         return info;
     }, "RedIdovo; 70; RUNNING 3; local scan unavailable; total 6 scanning cores available"},
    {"VPN server in error", [] {
         // Server mode shows the error code's message and the network name.
         ox::AppInfo info = running(ox::APP_VPND, 80);
         auto* vpnd = info.MutableExtension(ox::vpnd_info);
         vpnd->set_mode(ox::VN_MODE_SERVER);
         vpnd->set_server_state(ox::VPNDAppInfo::SRV_ERROR);
         vpnd->mutable_error()->set_code(ox::EC_NETWORK_ERROR);
         vpnd->set_net_name("office");
         return info;
     }, "VPND; 80; RUNNING 3; Mode Server; Error (Network error); Network office"},
    {"VPN client connected", [] {
         ox::AppInfo info = running(ox::APP_VPND, 80);
         auto* vpnd = info.MutableExtension(ox::vpnd_info);
         vpnd->set_mode(ox::VN_MODE_CLIENT);
         vpnd->set_client_state(ox::VPNDAppInfo::CLNT_CONNECTED);
         return info;
     }, "VPND; 80; RUNNING 3; Mode Client; Connected"},
    {"file guard loading", [] {
         ox::AppInfo info = running(ox::APP_LINUX_WARDEN, 90);
         info.MutableExtension(ox::linux_warden_info)->set_state(ox::LWS_LOADING);
         return info;
     }, "LinuxWarden; 90; RUNNING 3; Loading"},
    {"file guard running", [] {
         ox::AppInfo info = running(ox::APP_LINUX_WARDEN, 90);
         info.MutableExtension(ox::linux_warden_info)->set_state(ox::LWS_FANOTIFY);
         return info;
     }, "LinuxWarden; 90; RUNNING 3; Mode Fanotify"},
};

INSTANTIATE_TEST_SUITE_P(cases, appinfo_line, testing::ValuesIn(line_cases));

class appinfo_command : public info_fixture {
protected:
    // The fake daemon answers a SUBSCRIBE_TO_APPINFO request with one notification holding these
    // entries.
    void answer_subscription(const std::vector<ox::AppInfo>& entries)
    {
        daemon_->public_replies[ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO] = {
            appinfo_notification<ox::Vadodor2PublicMessage>(entries)};
    }

    // A component that exited at `when` with EC_NETWORK_ERROR.
    static ox::AppInfo ended(ox::Application app, int pid, std::time_t when)
    {
        ox::AppInfo info = running(app, pid);
        info.set_exit_time(static_cast<std::uint64_t>(when));
        info.set_exit_code(ox::EC_NETWORK_ERROR);
        return info;
    }
};

TEST_F(appinfo_command, prints_the_first_notification_sorted_without_what_ended_before_the_start)
{
    ox::AppInfo daemon = running(ox::APP_VADODOR, 10);
    daemon.MutableExtension(ox::root_info)->add_runlist(ox::APP_NET_CHECK);
    // An hour before the tool starts, so both of these exits predate the start.
    std::time_t long_ago = std::time(nullptr) - 3600;
    answer_subscription({running(ox::APP_SCAN_ENGINE, 30), ended(ox::APP_FILE_CHECK, 40, long_ago),
                         running(ox::APP_SCAN_ENGINE, 20), ended(ox::APP_NET_CHECK, 50, long_ago), daemon});

    // Entries come out in the order shown whatever the input order, with ScanEngine 20 before 30.
    // FileCheck is dropped. NetCheck, which also ended earlier, is kept; it differs only in being
    // on the daemon's runlist.
    tool_result_t result = run_tool({"appinfo"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "VadodoR; 10; RUNNING 3; Installed (), Should run (RedIdovo)\n"
              "ScanEngine; 20; RUNNING 3; Loading bases\n"
              "ScanEngine; 30; RUNNING 3; Loading bases\n"
              "RedIdovo; 50; TERMINATED 29 Network error\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(appinfo_command, texts_of_the_components_are_printed_escaped)
{
    // A title, a clear-screen sequence and an 8-bit CSI in every text a
    // component reports: the engine version, the server name, the network name.
    const std::string hostile = "x\x1b]0;owned\a\x1b[2J\x9b" "1m";
    // ESC shows as \033, BEL as \a and the 8-bit CSI as \233. The literal is split so the hex
    // escape does not take in the following 1.
    const std::string shown = "x\\033]0;owned\\a\\033[2J\\233" "1m";
    ox::AppInfo se = running(ox::APP_SCAN_ENGINE, 20);
    se.MutableExtension(ox::se_info)->set_core_engine_version(hostile);
    ox::AppInfo agent = running(ox::APP_HQAGENT, 60);
    agent.MutableExtension(ox::hqagent_info)->set_pending_on_server(hostile);
    ox::AppInfo vpnd = running(ox::APP_VPND, 80);
    vpnd.MutableExtension(ox::vpnd_info)->set_mode(ox::VN_MODE_SERVER);
    vpnd.MutableExtension(ox::vpnd_info)->set_server_state(ox::VPNDAppInfo::SRV_CONNECTED);
    vpnd.MutableExtension(ox::vpnd_info)->set_net_name(hostile);
    answer_subscription({se, agent, vpnd});

    tool_result_t result = run_tool({"appinfo"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // Without bases the engine reports 0 records. Without log entries the agent line has no
    // on-line or off-line part.
    EXPECT_EQ(result.out, "ScanEngine; 20; RUNNING 3; Core engine " + shown + ", 0 virus records, max forks 0\n"
                          "HQAgent; 60; RUNNING 3; Pending " + shown + "\n"
                          "VPND; 80; RUNNING 3; Mode Server; Connected; Network " + shown + "\n");
}

TEST_F(appinfo_command, follow_prints_every_notification_until_interrupted)
{
    answer_subscription({running(ox::APP_VADODOR, 10)});
    // The tool runs as its own process with --follow, so later notifications are printed as they
    // arrive.
    tool_process_t tool({"appinfo", "--follow"}, env());
    ASSERT_TRUE(wait_until([&] { return tool.out() == "VadodoR; 10; RUNNING 3; Installed (), Should run ()\n"; }))
        << tool.out();

    // A component that ends after the start is shown as it ended; exit times
    // are whole seconds, so it ends at the first second after the start.
    std::time_t exit_time = std::time(nullptr) + 1;
    ASSERT_TRUE(wait_until([&] { return std::time(nullptr) >= exit_time; }));
    // The second notification repeats the daemon entry, and follow prints its line again.
    daemon_->notify(appinfo_notification<ox::Vadodor2PublicMessage>(
        {running(ox::APP_VADODOR, 10), ended(ox::APP_FILE_CHECK, 40, exit_time)}));
    ASSERT_TRUE(wait_until([&] { return tool.out().find("FileCheck; 40; TERMINATED 29 Network error\n") != std::string::npos; }))
        << tool.out();
    ::kill(tool.pid(), SIGINT);
    // SIGINT ends the follow loop; the output holds the lines of both notifications.
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.out, "VadodoR; 10; RUNNING 3; Installed (), Should run ()\n"
                          "VadodoR; 10; RUNNING 3; Installed (), Should run ()\n"
                          "FileCheck; 40; TERMINATED 29 Network error\n");
}

TEST_F(appinfo_command, without_a_daemon_ends_with_23)
{
    // The public socket points at a path that does not exist, so connecting fails. The tool exits
    // with 23 and an error that mentions connect.
    tool_result_t result = run_tool({"appinfo"}, {{"ORV_PUBLIC_SOCKET", dir_ + "/none"}});
    EXPECT_EQ(result.status, 23);
    EXPECT_THAT(result.err, HasSubstr("connect"));
}

} // namespace
