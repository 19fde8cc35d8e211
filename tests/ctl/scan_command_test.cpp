// orvex-ctl scan against a daemon and a file checker played by the test.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "suite_fixture.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Runs the tool's scan command as a child process against a daemon and a file checker that the
// suite fixture plays, then checks what the tool printed and exited with and what each played
// server received. A test may first set a field of the played checker (final_status, silent) or of
// the suite (reply_uid), and it reads the recorded requests only after the tool has run. The
// fixture's tree_ holds clean.txt and sub/eicar.com. In the checker's recorded requests, index 0
// is the subscription and index 1 is the first scan request.
class scan_command_test : public suite_fixture {};

TEST_F(scan_command_test, reports_clean_files_threats_and_the_summary)
{
    tool_result_t result = run_tool({"scan", tree_}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/clean.txt - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/sub/eicar.com - infected with EICAR Test File (NOT a Virus!)\n"));
    // tree_ holds only the two files, so the summary counts 2 objects and 1 threat, and nothing is
    // neutralized because no action was asked.
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 0, threats found: 1, threats neutralized: 0.\n"));
    EXPECT_EQ(result.err, "");
}

TEST_F(scan_command_test, sends_every_option_explicitly_after_subscribing_once)
{
    ASSERT_EQ(run_tool({"scan", tree_, "--onknownvirus=delete"}, env()).status, 0);
    auto requests = suite_->fcheck.requests();
    // Exactly two requests: one subscription followed by one scan request, so the subscription is
    // not repeated per scan.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].tag(), fc::ClientMessage::SUBSCRIBE_TO_SCAN_INFO);
    EXPECT_TRUE(requests[0].info_options().report_clean());
    const fc::ScanRequest& scan = requests[1].scan_request();
    EXPECT_EQ(scan.origin(), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_TRUE(scan.has_max_compression_ratio());
    // No ratio was given on the command line, yet 3000 is sent, so the checker's own default never
    // applies.
    EXPECT_EQ(scan.max_compression_ratio(), 3000u);
    EXPECT_TRUE(scan.has_archive_max_level() && scan.has_packer_max_level() && scan.has_scan_timeout_ms());
    EXPECT_EQ(scan.actions().on_known_virus(), ox::FILE_ACTION_DELETE);
    // Only --onknownvirus changed; every other action stays at report.
    EXPECT_EQ(scan.actions().on_adware(), ox::FILE_ACTION_REPORT);
    EXPECT_FALSE(scan.has_shell_trace());
    // The tool announces itself to the daemon.
    auto daemon = suite_->daemon_requests();
    // The announcement is the second of the daemon's two requests.
    ASSERT_EQ(daemon.size(), 2u);
    EXPECT_EQ(daemon[1].tag(), ox::Public2VadodorMessage::MY_APPINFO_NOTIFICATION);
    EXPECT_EQ(daemon[1].appinfo().app(), ox::APP_COMMAND_LINE_TOOL);
}

TEST_F(scan_command_test, relative_paths_are_sent_absolute_without_normalising)
{
    // The child inherits this working directory, so "./sub/../clean.txt" is made absolute by
    // prefixing tree_ and is not resolved: the checker gets tree_ + "/./sub/../clean.txt".
    fs::current_path(tree_);
    ASSERT_EQ(run_tool({"scan", "./sub/../clean.txt"}, env()).status, 0);
    EXPECT_EQ(suite_->fcheck.requests().at(1).scan_request().included_path(0), tree_ + "/./sub/../clean.txt");
}

TEST_F(scan_command_test, debug_traces_the_conversation)
{
    tool_result_t result = run_tool({"scan", "-d", tree_ + "/clean.txt"}, env());
    EXPECT_EQ(result.status, 0);
    // The uid in the trace is the real uid of the test, which the child shares.
    EXPECT_THAT(result.out, HasSubstr("Debug: VadodoR <-- GET_FCHECK_REQUEST uid=" + std::to_string(::getuid())));
    EXPECT_THAT(result.out, HasSubstr("Debug: FileCheck --> START_SCAN_RESPONSE 42"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Scan finished: Success"));
    EXPECT_THAT(result.out, HasSubstr("Info: " + tree_ + "/clean.txt - Ok"));
}

TEST_F(scan_command_test, final_status_of_the_scan_decides_the_exit_status)
{
    suite_->fcheck.final_status = ox::EC_NO_SCAN_ENGINE;
    tool_result_t result = run_tool({"scan", tree_}, env());
    // EC_NO_SCAN_ENGINE as the final status maps to exit 119, with the reason on standard output
    // and nothing on standard error.
    EXPECT_EQ(result.status, 119);
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: ScanEngine is not available\n"));
    EXPECT_EQ(result.err, "");

    suite_->fcheck.final_status = ox::EC_SCAN_LIMIT_REACHED;
    // A reached scan limit is not a failure, so the exit status is 0.
    EXPECT_EQ(run_tool({"scan", tree_}, env()).status, 0);
}

TEST_F(scan_command_test, a_socket_of_another_user_is_a_protocol_violation)
{
    // A reply naming a uid one above the tool's claims that another user owns the checker's
    // socket.
    suite_->reply_uid = ::getuid() + 1;
    tool_result_t result = run_tool({"scan", tree_}, env());
    EXPECT_EQ(result.status, 12);
    EXPECT_EQ(result.err, "Error: VadodoR: GET_FCHECK_RESPONSE: Protocol violation\n");
    // The empty list shows the tool stopped before it sent anything to the checker.
    EXPECT_TRUE(suite_->fcheck.requests().empty());
}

TEST_F(scan_command_test, interrupt_prints_the_summary_and_exits_with_4)
{
    // A silent checker never finishes the scan, so the tool is still waiting when the signal
    // comes.
    suite_->fcheck.silent = true;
    tool_process_t tool({"scan", tree_}, env());
    // Polls for up to 500 × 10 ms = 5 s until the subscription and the scan request have both
    // arrived, so SIGINT lands during the scan.
    for (int i = 0; i < 500 && suite_->fcheck.requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(tool.pid(), SIGINT);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4);
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0,"));
}

TEST_F(scan_command_test, stdin_paths_are_scanned_in_batches_of_at_most_200)
{
    std::string input;
    for (int i = 0; i < 450; ++i)
        input += tree_ + "/clean.txt\n";
    // This adds an empty line, the EICAR file, a relative name that does not exist, a name with
    // control bytes, and a last name with no line feed, which is never read as a path.
    input += "\n" + tree_ + "/sub/eicar.com\n" + "relative-missing\n" + "gone\x1b]0;x\a\x9b\n" + tree_
             + "/ignored-without-line-feed";
    tool_result_t result = run_tool({"scan", "--Stdin"}, env(), input);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 451, scan errors: 0, threats found: 1,"));
    EXPECT_THAT(result.err, HasSubstr("Warning: No such file or directory: \"\"\n"));
    EXPECT_THAT(result.err, HasSubstr("Warning: No such file or directory: \"relative-missing\"\n"));
    // Control bytes are shown as octal escapes, so ESC becomes \033 and the byte 0x9b becomes
    // \233.
    EXPECT_THAT(result.err, HasSubstr("Warning: No such file or directory: \"gone\\033]0;x\\a\\233\"\n"));
    std::size_t paths = 0;
    for (const auto& request : suite_->fcheck.requests()) {
        if (request.tag() != fc::ClientMessage::START_SCAN_REQUEST)
            continue;
        // No batch holds more than 200 paths, so the 451 paths need at least three batches.
        EXPECT_LE(request.scan_request().included_path_size(), 200);
        paths += request.scan_request().included_path_size();
    }
    // The 450 repeats of clean.txt plus eicar.com all arrive, so the batching neither drops nor
    // merges duplicate paths.
    EXPECT_EQ(paths, 451u);
}

// A line too long to be a path is that line's Warning, shown cut; the paths
// after it are scanned.
TEST_F(scan_command_test, a_stdin_line_longer_than_a_path_is_dropped_and_shown_cut)
{
    // A single 6 MiB line (6 << 20 bytes) comes before a valid path.
    const std::string input = std::string(6 << 20, 'L') + "\n" + tree_ + "/clean.txt\n";
    tool_result_t result = run_tool({"scan", "--Stdin"}, env(), input);
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 200);
    // The warning shows the first 4096 bytes followed by "...", and it is the only thing on
    // standard error.
    EXPECT_EQ(result.err, "Warning: File name too long: \"" + std::string(4096, 'L') + "\"...\n");
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/clean.txt - Ok\nScanned objects: 1, scan errors: 0,"));
}

// Files of the kernel's own never reach the checker, named or linked.
TEST_F(scan_command_test, paths_on_a_pseudo_file_system_are_skipped)
{
    tool_result_t result = run_tool({"scan", "--Stdin"}, env(), "/proc/self/environ\n/proc/self/status\n/sys/kernel\n");
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* path : {"/proc/self/environ", "/proc/self/status", "/sys/kernel"})
        EXPECT_THAT(result.err, HasSubstr(std::string("Warning: On a pseudo file system, skipped: \"") + path + "\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 0,"));
    // None of the three paths reaches the checker in any request.
    for (const auto& request : suite_->fcheck.requests())
        EXPECT_EQ(request.scan_request().included_path_size(), 0);
}

// The name reaches the checker whole; the report shows its line feed escaped.
TEST_F(scan_command_test, stdin0_keeps_line_feeds_in_names)
{
    std::string odd = tree_ + "/two\nlines";
    write(odd, "x");
    // --Stdin0 ends each name with NUL, so the line feed in the name is part of the name.
    tool_result_t result = run_tool({"scan", "--Stdin0"}, env(), odd + '\0');
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/two\\nlines - Ok\n"));
}

// Standard input is shared with the caller: whoever reads it after the scan
// (here the shell that ran the tool) finds it blocking again.
TEST_F(scan_command_test, standard_input_is_left_blocking)
{
    // The shell's next command shows the flags of the descriptor that the tool read.
    const std::vector<std::string> then_show_flags = {
        "sh", "-c", "\"$@\"; status=$?; grep '^flags:' /proc/self/fdinfo/0 >&2; exit $status", "sh"};
    for (const char* option : {"--Stdin", "--Stdin0"}) {
        // option[7] is the NUL that ends "--Stdin" but the '0' in "--Stdin0", so each option gets
        // its own terminator: NUL for --Stdin0 and a line feed for --Stdin.
        tool_result_t result =
            tool_process_t({"scan", option}, env(), tree_ + "/clean.txt" + (option[7] ? '\0' : '\n'), then_show_flags)
                .wait();
        EXPECT_EQ(result.status, 0) << option << result.err;
        EXPECT_THAT(result.out, HasSubstr("Scanned objects: 1,")) << option;
        std::size_t at = result.err.find("flags:");
        ASSERT_NE(at, std::string::npos) << result.err;
        // fdinfo prints the flags in octal; at + 6 skips over "flags:".
        const long flags = std::stol(result.err.substr(at + 6), nullptr, 8);
        EXPECT_EQ(flags & O_NONBLOCK, 0) << option << ": flags " << result.err.substr(at);
    }
}

TEST_F(scan_command_test, empty_stdin_connects_and_prints_an_empty_summary)
{
    tool_result_t result = run_tool({"scan", "--Stdin"}, env(), "");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 0,"));
    // Even with no paths, the tool makes the same two daemon requests as a normal scan.
    EXPECT_EQ(suite_->daemon_requests().size(), 2u);
}

TEST_F(scan_command_test, cp866_names_are_printed_as_cyrillic_utf8)
{
    // "Тест" in CP866.
    std::string name = tree_ + "/\x92\xa5\xe1\xe2.txt";
    write(name, "clean");
    tool_result_t result = run_tool({"scan", name}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // The CP866 bytes come out converted to UTF-8 Cyrillic.
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/Тест.txt - Ok\n"));
}

} // namespace
