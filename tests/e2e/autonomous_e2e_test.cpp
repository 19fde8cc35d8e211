// orvex-ctl bootscan -a and procscan -a where no daemon runs: the tool starts
// its private orvex-vadodor, which starts the stand-in as file checker and
// scan engine; when the command ends nothing of them is left.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon_test_util.h"
#include "standin_fcheck_clients.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class e2e_autonomous : public ::testing::Test {
protected:
    e2e_autonomous()
    {
        for (const char* role : {"ScanEngine", "FileCheck"})
            fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        fs::create_directory(temp_);
    }

    // The run's environment: no daemon socket to find, the private daemon
    // and its components from the build, their files in a temporary
    // directory of this test alone.
    std::map<std::string, std::string> env() const
    {
        return {{"ORV_PUBLIC_SOCKET", (dir_.path() / "none").string()},
                {"ORV_VADODOR_EXE", ORVEX_DAEMON_EXE},
                {"ORV_SCAN_ENGINE_EXE", (dir_.path() / "ScanEngine").string()},
                {"ORV_FILE_CHECK_EXE", (dir_.path() / "FileCheck").string()},
                {"ORVEX_STANDIN", "config;info;hup-reload"},
                {"TMPDIR", temp_.string()}};
    }

    // After the run: no process and no file of it remains.
    void expect_nothing_left()
    {
        const std::string mark = "TMPDIR=" + temp_.string();
        EXPECT_TRUE(wait_until([&] { return processes_with_environment(mark).empty(); }))
            << testing::PrintToString(processes_with_environment(mark));
        EXPECT_TRUE(fs::is_empty(temp_));
    }

    // A tree of one clean file.
    fs::path clean_tree() const
    {
        const fs::path tree = dir_.path() / "tree";
        fs::create_directory(tree);
        std::ofstream(tree / "file") << "clean";
        return tree;
    }

    temp_dir_t dir_{"e2e-"};
    fs::path temp_ = dir_.path() / "tmp";
};

TEST_F(e2e_autonomous, bootscan_reports_each_boot_record_through_a_private_daemon)
{
    std::ofstream(dir_.path() / "disk.img", std::ios::binary) << standin_eicar << std::string(600, '\0');
    tool_result_t result = run_tool({"bootscan", "-a", (dir_.path() / "disk.img").string()}, env());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, testing::StartsWith((dir_.path() / "disk.img").string() +
                              " - infected with EICAR Test File (NOT a Virus!)\n"
                              "Scanned objects: 1, scan errors: 0, threats found: 1, threats neutralized: 0.\n"));
    expect_nothing_left();
}

TEST_F(e2e_autonomous, procscan_reports_the_processes_through_a_private_daemon)
{
    tool_result_t result = run_tool({"procscan", "-a", "-d"}, env());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Debug: Use autonomous VadodoR " ORVEX_DAEMON_EXE "\n"));
    EXPECT_THAT(result.out, HasSubstr("Info: " + fs::canonical(ORVEX_CTL).string() + " - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Scan finished, final_status=0\n"
                                      "Info: Scanned objects: 1, scan errors: 0, threats found: 0,"));
    expect_nothing_left();
}

// A scan whose reader stops after the first line, whose terminal hangs up, or
// which is killed: its private daemon, the daemon's components and the
// private directory go with it.
TEST_F(e2e_autonomous, a_scan_that_loses_its_reader_its_terminal_or_its_life_leaves_nothing_behind)
{
    // More reports than one notification of the file checker carries, so
    // that lines are still written after the reader has gone.
    const fs::path tree = dir_.path() / "tree";
    fs::create_directory(tree);
    for (int i = 0; i < 3000; ++i)
        std::ofstream(tree / std::to_string(i), std::ios::binary) << standin_eicar;
    const program_result_t piped =
        run_program({"sh", "-c", "\"$0\" scan -a \"$1\" | head -n 1", ORVEX_CTL, tree.string()}, env());
    EXPECT_EQ(std::count(piped.out.begin(), piped.out.end(), '\n'), 1) << piped.out;
    EXPECT_EQ(piped.err, "Error: Standard output: Broken pipe\n");
    expect_nothing_left();

    // A scan that never ends but by a signal.
    std::map<std::string, std::string> environment = env();
    environment["ORVEX_STANDIN_FileCheck"] = "config;info;silent-scan";
    const std::string mark = "TMPDIR=" + temp_.string();
    for (int signal : {SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        tool_process_t tool({"scan", "-a", tree.string()}, environment);
        ASSERT_TRUE(wait_until([&] {
            for (const std::string& process : processes_with_environment(mark))
                if (process.find(" FileCheck") != std::string::npos)
                    return true;
            return false;
        })) << tool.err();
        ::kill(tool.pid(), signal);
        const tool_result_t result = tool.wait();
        EXPECT_EQ(result.status, signal == SIGHUP ? ox::EC_INTERRUPTED_BY_USER : 128 + SIGKILL) << result.err;
        expect_nothing_left();
    }
}
// A component of the private daemon leaves helpers that hold its standard
// error (the relay) and would outlive it, one of them in a session of its own
// whose parent has ended: they end with the private daemon, and the tool ends
// once the scan and the daemon have.
TEST_F(e2e_autonomous, helpers_left_by_a_component_end_with_the_private_daemon)
{
    const fs::path tree = clean_tree();
    std::map<std::string, std::string> environment = env();
    environment["ORVEX_STANDIN_FileCheck"] = "config;info;helper:600;detached-helper:600";
    const tool_result_t result = run_tool({"scan", "-a", tree.string()}, environment);
    EXPECT_EQ(result.status, 0) << result.err;
    expect_nothing_left();
}

// The scan's whole process group is killed (`timeout -s KILL`, a shell's
// `kill -9 %1`) while a component of the private daemon has helpers as above:
// the reader of the scan's output sees its end at once, and the private
// daemon, its components, their helpers and the private directory go.
TEST_F(e2e_autonomous, a_scan_killed_with_its_process_group_leaves_nothing_behind)
{
    const fs::path tree = clean_tree();
    std::map<std::string, std::string> environment = env();
    environment["ORVEX_STANDIN_FileCheck"] = "config;info;helper:600;detached-helper:600;silent-scan";
    // The tool leads a session and process group of its own, read by the shell's tail.
    program_process_t piped(program_command_t(
        {"sh", "-c", "setsid \"$0\" scan -a \"$1\" | tail -n 1", ORVEX_CTL, tree.string()}, environment));
    const std::string mark = "TMPDIR=" + temp_.string();
    pid_t tool = -1;
    ASSERT_TRUE(wait_until([&] {
        int helpers = 0;
        for (const std::string& process : processes_with_environment(mark)) {
            const pid_t pid = std::stoi(process);
            if (process.find(std::string("\0scan\0-a\0", 9)) != std::string::npos && ::getsid(pid) == pid)
                tool = pid;
            helpers += process.find(std::string(" sleep\0" "600\0", 11)) != std::string::npos;
        }
        return tool > 0 && helpers == 2;
    })) << piped.err();
    ASSERT_EQ(::kill(-tool, SIGKILL), 0);
    const program_result_t result = piped.wait(std::chrono::seconds(30));
    EXPECT_EQ(result.status, 0) << "the reader still waits for the end of the output";
    expect_nothing_left();
}
} // namespace
