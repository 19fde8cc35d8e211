// orvex-ctl's information and administration commands through the real
// orvex-vadodor, started on scripts/sample.ini with a network checker and a
// mail repack password added, the stand-in playing every component.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon_test_util.h"
#include "tests/support/socket_listens.h"
#include "tmux_session.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::MatchesRegex;

// Appended to the sample configuration so that the network checker gets its own section with a
// fixed socket and the mail component gets the repack password whose secret the idpass test uses;
// the constructor replaces every @DIR@ with the test's temporary directory.
const char* const extra_sections = "\n[RedIdovo]\nExePath = @DIR@/RedIdovo\nFixedSocketPath = @DIR@/ncheck\n"
                                   "\n[MailD]\nRepackPassword = HMAC(e2e secret)\n";

// Each test gets a fresh temporary directory, configuration file and daemon: the constructor
// starts the daemon, SetUp waits for its sockets, and the destructor stops it.
class e2e_info : public ::testing::Test {
protected:
    e2e_info()
    {
        for (const char* role : {"ScanEngine", "FileCheck", "RedIdovo"})
            fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        std::string ini = read_file(fs::path(ORVEX_SOURCE_DIR) / "scripts/sample.ini") + extra_sections;
        // The search restarts from the beginning on each pass and ends once no placeholder is
        // left; 5 is the length of "@DIR@".
        for (std::size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
            ini.replace(at, 5, dir_.path().string());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the daemon reads it.
        std::ofstream(ini_) << ini;
        // The components inherit the script: the network checker reports
        // statistics five times a second.
        ::setenv("ORVEX_STANDIN", "config;info;hup-reload;stat:200", 1);
        // The variable is set only around the daemon's start, so the daemon and its components see
        // the script while tools run later by this process do not.
        daemon_ = std::make_unique<daemon_run_t>(std::vector<std::string>{"-c", ini_.string()});
        ::unsetenv("ORVEX_STANDIN");
    }

    // Stopped, the daemon ends the components it launched before it ends;
    // killed, it would leave them running, to be found after the tests.
    ~e2e_info() override
    {
        ::kill(daemon_->pid(), SIGTERM);
        // A non-zero status fails the test with the daemon's log attached.
        EXPECT_EQ(daemon_->status(), 0) << log();
    }

    // A failed assertion here skips the test body, so no test runs against a daemon whose public
    // or admin socket is not yet listening.
    void SetUp() override
    {
        ASSERT_TRUE(wait_until([&] {
            return socket_listens((dir_.path() / "public").string()) && socket_listens((dir_.path() / "admin").string());
        })) << log() << daemon_->err();
    }

    std::string log() const { return read_file(dir_.path() / "vadodor.log"); }

    // Passed to every tool run so it reaches this test's daemon through the sockets in the
    // temporary directory.
    std::map<std::string, std::string> env() const
    {
        return {{"ORV_PUBLIC_SOCKET", (dir_.path() / "public").string()},
                {"ORV_ADMIN_SOCKET", (dir_.path() / "admin").string()}};
    }

    // dir_ must be declared before ini_, which is initialised from it.
    temp_dir_t dir_{"e2e-"};
    fs::path ini_ = dir_.path() / "vadodor.ini";
    std::unique_ptr<daemon_run_t> daemon_;
};

TEST_F(e2e_info, appinfo_shows_the_daemon_first_and_the_running_components)
{
    // A scan starts the file checker on demand; the network checker, having
    // a fixed socket, runs from the start.
    fs::create_directories(dir_.path() / "tree");
    std::ofstream(dir_.path() / "tree/clean.txt") << "hello";
    ASSERT_EQ(run_tool({"scan", (dir_.path() / "tree").string()}, env()).status, 0);

    const std::string daemon_line = "VadodoR; " + std::to_string(daemon_->pid()) + "; RUNNING ";
    tool_result_t result;
    // The network checker's state arrives on its own time.
    ASSERT_TRUE(wait_until([&] {
        // appinfo is rerun until both components appear, because the network checker reports its
        // state at its own pace.
        result = run_tool({"appinfo"}, env());
        return result.out.find("RedIdovo; ") != std::string::npos && result.out.find("FileCheck; ") != std::string::npos;
    })) << result.out << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    // rfind with start position 0 matches only at offset 0, so this checks that the daemon's line
    // comes first.
    EXPECT_EQ(result.out.rfind(daemon_line, 0), 0u) << result.out;
    // MatchesRegex must match the whole output, which fixes exactly three lines in the order
    // daemon, file checker, network checker.
    EXPECT_THAT(result.out, MatchesRegex("VadodoR; [0-9]+; RUNNING [0-9]+; Installed \\([A-Za-z ]+\\), "
                                         "Should run \\(RedIdovo\\)\n"
                                         "FileCheck; [0-9]+; RUNNING [0-9]+\n"
                                         "RedIdovo; [0-9]+; RUNNING [0-9]+; local scan unavailable; "
                                         "total 0 scanning cores available\n"));
}

TEST_F(e2e_info, reload_sends_sighup_for_root_only)
{
    tool_result_t result = run_tool({"reload"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(wait_until([&] { return log().find("SIGHUP received, config will be reloaded") != std::string::npos; }))
        << log();

    // The same command run as an unprivileged user must fail with status 24 and leave the log with
    // a single SIGHUP line.
    result = run_tool_as_nobody({"reload"}, env());
    EXPECT_EQ(result.status, 24) << result.err;
    std::string after = log();
    std::size_t first = after.find("SIGHUP received");
    EXPECT_EQ(after.find("SIGHUP received", first + 1), std::string::npos);
}

TEST_F(e2e_info, idpass_takes_the_secret_of_the_daemons_mail_configuration)
{
    // The expected password is the first 8 base64 characters of the HMAC-SHA256 of the ID, keyed
    // with the configured secret; cut adds a trailing newline, which the tool's output line is
    // expected to have as well.
    FILE* pipe = ::popen("printf %s 'ID42' | openssl dgst -sha256 -hmac 'e2e secret' -binary | base64 | cut -c1-8", "r");
    char expected[64] = {};
    std::fgets(expected, sizeof expected, pipe);
    ::pclose(pipe);

    tool_result_t result = run_tool({"idpass", "ID42"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);
    // With -s the secret is given directly and must yield the same password as the one taken from
    // the daemon's configuration.
    EXPECT_EQ(run_tool({"idpass", "-s", "e2e secret", "ID42"}, env()).out, expected);

    result = run_tool_as_nobody({"idpass", "ID42"}, env());
    EXPECT_EQ(result.status, 24);
    EXPECT_EQ(result.out, "");
}

TEST_F(e2e_info, stat_shows_the_network_checkers_clients_as_they_report_until_q)
{
    // The tmux session runs a single command line, so the socket variables are passed through env
    // as name=value words.
    std::string command = "env";
    for (const auto& [name, value] : env())
        command += " " + name + "=" + value;
    tmux_session_t terminal(dir_.path().string(), command + " " + ORVEX_CTL + " stat -n", 80, 24);
    // ScanEngine, pid 4242: the stand-in's client, whose counters grow.
    std::string first;
    ASSERT_TRUE(wait_until([&] {
        std::string screen = terminal.screen();
        // The row is cut at its newline, so only that client's counters are compared.
        std::size_t row = screen.find("ScanEngine   4242");
        if (row != std::string::npos)
            first = screen.substr(row, screen.find('\n', row) - row);
        return !first.empty();
    })) << terminal.screen();
    // A different row than the first snapshot shows the counters were updated from a later report.
    ASSERT_TRUE(wait_until([&] {
        std::string screen = terminal.screen();
        std::size_t row = screen.find("ScanEngine   4242");
        return row != std::string::npos && screen.substr(row, screen.find('\n', row) - row) != first;
    })) << first;

    terminal.keys("q");
    ASSERT_TRUE(wait_until([&] { return !terminal.status().empty(); })) << terminal.screen();
    // The session's status text is the tool's exit status after q.
    EXPECT_EQ(terminal.status(), "5");
}

} // namespace
