// orvex-ctl scan through the real orvex-vadodor, started on scripts/sample.ini
// with the stand-in as scan engine and file checker, and the daemon's shutdown
// that follows.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_daemon.h"
#include "standin_fcheck_clients.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const std::string eicar_line = " - infected with EICAR Test File (NOT a Virus!)\n";

using e2e_scan = e2e_daemon_test;

// A ustar archive at `archive` of `members` (relative to `from`), made by tar.
void make_tar(const fs::path& archive, const fs::path& from, const std::string& members)
{
    std::string command = "tar --format=ustar -C '" + from.string() + "' -cf '" + archive.string() + "' " + members;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(e2e_scan, reports_every_object_of_a_tree_then_the_daemon_stops_its_components)
{
    write(tree_ / "clean.txt", "hello");
    write(tree_ / "sub/eicar.com", standin_eicar);
    // "Тест" in CP866, not valid UTF-8.
    write(tree_ / "\x92\xa5\xe1\xe2.txt", "clean");
    fs::path stage = dir_.path() / "stage";
    write(stage / "docs/readme.txt", "read me");
    write(stage / "eicar.com", standin_eicar);
    make_tar(tree_ / "mixed.tar", stage, "docs/readme.txt eicar.com");
    make_tar(tree_ / "clean.tar", stage, "docs/readme.txt");
    start_daemon("config;info;hup-reload");

    tool_result_t result = run_tool({"scan", tree_.string()}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string tree = tree_.string();
    for (const std::string& line :
         {tree + "/clean.txt - Ok\n", tree + "/sub/eicar.com" + eicar_line, tree + "/Тест.txt - Ok\n",
          tree + "/mixed.tar//docs/readme.txt - Ok\n", tree + "/mixed.tar//eicar.com" + eicar_line,
          tree + "/clean.tar//docs/readme.txt - Ok\n", tree + "/clean.tar (TAR) - Ok\n",
          std::string("Scanned objects: 5, scan errors: 0, threats found: 2, threats neutralized: 0.\n")})
        EXPECT_THAT(result.out, HasSubstr(line));
    EXPECT_THAT(result.out, Not(HasSubstr("mixed.tar (TAR) - Ok")));
    EXPECT_EQ(result.err, "");

    // The same file checker serves the next scan of this user.
    result = run_tool({"scan", "-d", tree + "/clean.txt"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Debug: VadodoR <-- GET_FCHECK_REQUEST uid=" + std::to_string(::getuid())));
    EXPECT_THAT(result.out, HasSubstr("Info: " + tree + "/clean.txt - Ok\n"));

    expect_clean_shutdown();
    EXPECT_EQ(read_file(log_).find("Monitor: Launch FileCheck"), read_file(log_).rfind("Monitor: Launch FileCheck"));
}

// The user's own file checker socket, as a real checker makes it, lets a user
// who is not root scan through the daemon.
TEST_F(e2e_scan, a_user_who_is_not_root_scans_end_to_end)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "runs the tool as another user";
    write(tree_ / "clean.txt", "hello");
    write(tree_ / "eicar.com", standin_eicar);
    // The user reaches the sockets and the tree, as under /var/run and /home.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    start_daemon("config;info;hup-reload");

    tool_result_t result = run_tool_as_nobody({"scan", tree_.string()}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_.string() + "/clean.txt - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr(tree_.string() + "/eicar.com" + eicar_line));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 0, threats found: 1"));
    EXPECT_EQ(result.err, "");

    expect_clean_shutdown();
}

TEST_F(e2e_scan, interrupt_during_a_scan_prints_the_summary_and_exits_with_4)
{
    write(tree_ / "clean.txt", "hello");
    start_daemon("config;info;hup-reload;silent-scan");

    tool_process_t tool({"scan", "-d", tree_.string()}, env());
    EXPECT_TRUE(wait_until([&] { return tool.out().find("FileCheck <-- START_SCAN_REQUEST") != std::string::npos; }))
        << tool.out();
    ::kill(tool.pid(), SIGINT);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 0, scan errors: 0, threats found: 0, threats neutralized: 0.\n"));

    expect_clean_shutdown();
}

} // namespace
