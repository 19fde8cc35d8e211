// orvex-ctl's configuration change through the real orvex-vadodor, and its
// autonomous mode, where it starts a private daemon of its own.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_daemon.h"
#include "lexmap.pb.h"
#include "standin_fcheck_clients.h"
#include "vadodor_admin_ipc.pb.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The lines of `log` that hold both parts.
std::size_t count_lines(const std::string& log, const std::string& first, const std::string& second)
{
    std::size_t found = 0;
    for (const std::string& line : lines_of(log))
        found += line.find(first) != std::string::npos && line.find(second) != std::string::npos;
    return found;
}

using e2e_tool = e2e_daemon_test;

TEST_F(e2e_tool, cfset_changes_exactly_the_options_line_and_the_component_reloads)
{
    // The file checker's option is already in the file, between other text;
    // the daemon traces its components' requests.
    std::string ini = read_file(ini_);
    ini.replace(ini.find("[Root]\n"), 7, "[Root]\nDebugIpc = yes\n");
    write(ini_, ini + "LogLevel = Notice\n# kept as it is\n");
    start_daemon("config;info;hup-reload");
    // The on-demand file checker runs once a client has asked for it.
    write(tree_ / "clean.txt", "hello");
    ASSERT_EQ(run_tool({"scan", tree_.string()}, env()).status, 0);
    ASSERT_EQ(count_lines(read_file(log_), "FileCheck-", "--> GET_MY_CONFIG_REQUEST"), 1u) << read_file(log_);

    const std::vector<std::string> before = lines_of(read_file(ini_));
    tool_result_t result = run_tool({"cfset", "FileCheck.LogLevel", "Debug"},
                                    {{"ORV_ADMIN_SOCKET", (dir_.path() / "admin").string()}});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> after = lines_of(read_file(ini_));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == "LogLevel = Notice")
            EXPECT_THAT(after[i], testing::MatchesRegex("LogLevel = [Dd][Ee][Bb][Uu][Gg]"));
        else
            EXPECT_EQ(after[i], before[i]);
    }

    // The running file checker is told, and asks for its configuration again.
    EXPECT_TRUE(wait_until([&] {
        return count_lines(read_file(log_), "FileCheck-", "--> GET_MY_CONFIG_REQUEST") == 2;
    })) << read_file(log_);
    EXPECT_EQ(count_lines(read_file(log_), "FileCheck-", "SIGHUP sent"), 1u);
    expect_clean_shutdown();
}

// Sections of 4.2 MB and 1.3 MB, above the admin link's frame limit: a
// scalar option of them changes, as options of the other sections do, for
// cfset asks for the option alone; their big lists are set and reset, which
// needs no old value; an addition to one, which needs the list that the link
// cannot carry, is refused with a text that says what to do, and the link stays.
TEST_F(e2e_tool, cfset_works_on_a_configuration_above_the_admin_frame_limit)
{
    std::string gui = "\n[LinuxGUI]\n";
    for (int i = 0; i < 20000; ++i) {
        const std::string number = std::to_string(i);
        gui += "ExcludedPath = /" + number + std::string(206 - number.size(), 'p') + "\n";
    }
    std::string warden = "\n[LinuxWarden]\n";
    for (int i = 0; i < 6000; ++i) {
        const std::string number = std::to_string(i);
        warden += "ExcludedPath = /" + number + std::string(206 - number.size(), 'w') + "\n";
    }
    write(ini_, read_file(ini_) + gui + warden);
    start_daemon("config;info;hup-reload");
    const std::map<std::string, std::string> admin = {{"ORV_ADMIN_SOCKET", (dir_.path() / "admin").string()}};

    tool_result_t result = run_tool({"cfset", "Root.LogLevel", "Info"}, admin);
    EXPECT_EQ(result.status, 0) << result.err;
    result = run_tool({"cfset", "linuxgui.scan_timeout", "45"}, admin);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string ini = read_file(ini_);
    EXPECT_THAT(ini.substr(0, ini.find("[LinuxGUI]")), testing::ContainsRegex("LogLevel = [Ii][Nn][Ff][Oo]"));
    EXPECT_NE(ini.find("\nScanTimeout = 45", ini.find("[LinuxGUI]")), std::string::npos);

    result = run_tool({"cfset", "-a", "LinuxGUI.ExcludedPath", "/srv"}, admin);
    EXPECT_EQ(result.status, ox::EC_BAD_MESSAGE_SIZE);
    EXPECT_THAT(result.err, testing::MatchesRegex("Error: Option LinuxGUI.ExcludedPath takes 4[0-9]{6} bytes, more "
                                                  "than the admin link's frame of 1048576 bytes: edit the INI file "
                                                  "and reload\n"));
    EXPECT_EQ(read_file(ini_).find("/srv\n"), std::string::npos);

    result = run_tool({"cfset", "LinuxGUI.ExcludedPath", "/only"}, admin);
    EXPECT_EQ(result.status, 0) << result.err;
    result = run_tool({"cfset", "-r", "linuxwarden.excluded_path"}, admin);
    EXPECT_EQ(result.status, 0) << result.err;
    // Both lists are gone but for the one value set.
    const std::string changed = read_file(ini_);
    EXPECT_LT(changed.size(), 10000u);
    EXPECT_NE(changed.find("\nExcludedPath = /only\n"), std::string::npos) << changed.substr(0, 10000);
    EXPECT_THAT(read_file(log_), testing::Not(HasSubstr("Invalid IPC message size")));
}

// A list that the daemon can just send, narrowed to the option: the change
// that adds a long value to it would pass the admin link's frame, and the tool
// refuses it before sending, where the daemon would have dropped the link.
TEST_F(e2e_tool, cfset_refuses_a_change_above_the_admin_frame_before_it_is_sent)
{
    // The list grows up to 400 bytes below the frame, so that its whole
    // section, a few hundred bytes more, fits too.
    ox::Vadodor2AdminMessage reply;
    reply.set_tag(ox::Vadodor2AdminMessage::GET_LEXMAP_RESPONSE);
    ox::LexOption* gui_option = reply.mutable_active_map()->add_option();
    gui_option->set_key("LinuxGUI");
    ox::LexOption* paths_option = gui_option->mutable_map()->add_option();
    paths_option->set_key("ExcludedPath");
    ox::LexValue* paths = paths_option->mutable_value();
    std::string gui = "\n[LinuxGUI]\n";
    for (int i = 0;; ++i) {
        const std::string number = std::to_string(i);
        paths->add_item("/" + number + std::string(206 - number.size(), 'p'));
        if (reply.ByteSizeLong() > 1048576 - 400)
            break;
        gui += "ExcludedPath = " + paths->item(i) + "\n";
    }
    write(ini_, read_file(ini_) + gui);
    start_daemon("config;info;hup-reload");
    const std::string before = read_file(ini_);

    const std::string added = "/" + std::string(999, 'a');
    tool_result_t result = run_tool({"cfset", "-a", "LinuxGUI.ExcludedPath", added},
                                    {{"ORV_ADMIN_SOCKET", (dir_.path() / "admin").string()}});
    EXPECT_EQ(result.status, ox::EC_BAD_MESSAGE_SIZE);
    EXPECT_THAT(result.err, testing::MatchesRegex("Error: Option LinuxGUI.ExcludedPath takes 10[0-9]{5} bytes, more "
                                                  "than the admin link's frame of 1048576 bytes: edit the INI file "
                                                  "and reload\n"));
    EXPECT_TRUE(read_file(ini_) == before);
    EXPECT_THAT(read_file(log_), testing::Not(HasSubstr("Invalid IPC message size")));
}

// The processes whose command line names `part`.
std::vector<std::string> processes_naming(const std::string& part)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid()))
            continue;
        std::string command = read_file(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        if (command.find(part) != std::string::npos)
            found.push_back(pid + ": " + command);
    }
    return found;
}

// scan and cfshow with their autonomous option start a private daemon (and it
// its file checker) where no daemon runs, and leave no process and no
// temporary directory behind.
TEST_F(e2e_tool, autonomous_commands_leave_no_process_and_no_temporary_directory)
{
    const fs::path temp = dir_.path() / "tmp";
    fs::create_directories(temp);
    write(tree_ / "clean.txt", "hello");
    write(tree_ / "eicar.com", standin_eicar);
    const std::map<std::string, std::string> environment = {
        {"TMPDIR", temp.string()},
        {"ORV_PUBLIC_SOCKET", (dir_.path() / "no-daemon").string()},
        {"ORV_VADODOR_EXE", ORVEX_DAEMON_EXE},
        {"ORV_FILE_CHECK_EXE", (dir_.path() / "FileCheck").string()},
        {"ORV_SCAN_ENGINE_EXE", (dir_.path() / "ScanEngine").string()},
        {"ORVEX_STANDIN", "config;info;hup-reload"},
    };

    tool_result_t result = run_tool({"scan", "-a", tree_.string()}, environment);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_.string() + "/eicar.com - infected with EICAR Test File (NOT a Virus!)\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 0, threats found: 1"));

    result = run_tool({"cfshow", "-a", "FileCheck.ExePath"}, environment);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr((dir_.path() / "FileCheck").string()));

    EXPECT_TRUE(wait_until([&] { return processes_naming(dir_.path().string()).empty(); }))
        << testing::PrintToString(processes_naming(dir_.path().string()));
    EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

// A TMPDIR that names no directory: the tool makes its private directory in
// /tmp, and the private daemon and its components work there too, instead of
// guessing from TMPDIR themselves.
TEST_F(e2e_tool, an_autonomous_scan_with_an_unusable_temporary_directory_works_from_tmp)
{
    write(tree_ / "eicar.com", standin_eicar);
    const std::string missing = (dir_.path() / "missing").string();
    const tool_result_t result = run_tool({"scan", "-a", tree_.string()},
                                          {{"TMPDIR", missing},
                                           {"ORV_PUBLIC_SOCKET", (dir_.path() / "no-daemon").string()},
                                           {"ORV_VADODOR_EXE", ORVEX_DAEMON_EXE},
                                           {"ORV_FILE_CHECK_EXE", (dir_.path() / "FileCheck").string()},
                                           {"ORV_SCAN_ENGINE_EXE", (dir_.path() / "ScanEngine").string()},
                                           {"ORVEX_STANDIN", "config;info;hup-reload"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_.string() + "/eicar.com - infected with EICAR Test File (NOT a Virus!)\n"));
    EXPECT_THAT(result.err, HasSubstr("Warning: Temporary directory \"" + missing +
                                      "\" cannot hold a private directory: No such file or directory; using \"/tmp\""));
}

} // namespace
