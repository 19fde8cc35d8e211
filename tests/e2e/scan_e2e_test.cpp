// orvex-ctl scan through the real orvex-vadodor, started on scripts/sample.ini
// with the stand-in as scan engine and file checker, and the daemon's shutdown
// that follows.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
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
using testing::Not;

const std::string eicar_line = " - infected with EICAR Test File (NOT a Virus!)\n";

void write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class e2e_scan : public ::testing::Test {
protected:
    e2e_scan()
    {
        for (const char* role : {"ScanEngine", "FileCheck"})
            fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / role);
        std::string ini = read_file(fs::path(ORVEX_SOURCE_DIR) / "scripts/sample.ini");
        for (std::size_t at; (at = ini.find("@DIR@")) != std::string::npos;)
            ini.replace(at, 5, dir_.path().string());
        write(ini_, ini);
    }

    // Starts the daemon whose components run the stand-in's `script`, and
    // waits until it serves its public socket.
    void start_daemon(const std::string& script)
    {
        // The daemon's children inherit the script.
        ::setenv("ORVEX_STANDIN", script.c_str(), 1);
        daemon_ = std::make_unique<daemon_run_t>(std::vector<std::string>{"-c", ini_.string()});
        ::unsetenv("ORVEX_STANDIN");
        ASSERT_TRUE(wait_until([&] { return fs::exists(public_); })) << read_file(log_) << daemon_->err();
    }

    // SIGTERM ends the daemon with status 0 after it has stopped every
    // component it launched, and its last line says so.
    void expect_clean_shutdown()
    {
        ::kill(daemon_->pid(), SIGTERM);
        EXPECT_EQ(daemon_->status(), 0);
        std::string log = read_file(log_);
        std::size_t last = log.rfind('\n', log.size() - 2) + 1;
        EXPECT_THAT(log.substr(last), testing::EndsWith("Notice: Exit with status 0 (Success)\n")) << log;
        // At shutdown an end is neither classified nor reported: each
        // component's last lines are its SIGTERM and its end.
        std::size_t launched = count(log, "Monitor: Launch ");
        EXPECT_GT(launched, 0u);
        EXPECT_EQ(count(log, ": SIGTERM sent\n"), launched) << log;
        EXPECT_EQ(count(log, ": Terminated 107 (Process terminated by signal)\n"), launched) << log;
        EXPECT_EQ(daemon_->err(), "");
    }

    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    std::map<std::string, std::string> env() const { return {{"ORV_PUBLIC_SOCKET", public_.string()}}; }

    temp_dir_t dir_{"e2e-"};
    fs::path ini_ = dir_.path() / "vadodor.ini";
    fs::path log_ = dir_.path() / "vadodor.log";
    fs::path public_ = dir_.path() / "public";
    fs::path tree_ = dir_.path() / "tree";
    std::unique_ptr<daemon_run_t> daemon_;
};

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
