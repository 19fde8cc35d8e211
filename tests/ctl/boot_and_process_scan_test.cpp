// orvex-ctl bootscan and procscan against a daemon and a file checker played
// by the test.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "suite_fixture.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// Fixture whose suite_ plays the daemon and the file checker (fcheck). The tests read back what
// the tool sent to fcheck.
class boot_and_process_scan_test : public suite_fixture {
protected:
    // The one scan request that the file checker received.
    fc::ScanRequest scan_request() const
    {
        // Returns the first START_SCAN_REQUEST among the messages fcheck recorded. Without one it
        // adds a non-fatal failure and returns an empty request, so the checks that follow fail on
        // its fields instead of crashing.
        for (const fc::ClientMessage& message : suite_->fcheck.requests())
            if (message.tag() == fc::ClientMessage::START_SCAN_REQUEST)
                return message.scan_request();
        ADD_FAILURE() << "no scan was started";
        return {};
    }
};

TEST_F(boot_and_process_scan_test, all_boot_records_are_asked_for_with_cure_as_the_only_action)
{
    // "All" is sent as a single "*" boot path.
    tool_result_t result = run_tool({"bootscan", "All"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    fc::ScanRequest request = scan_request();
    EXPECT_THAT(request.boot_dev_path(), ElementsAre("*"));
    EXPECT_EQ(request.included_path_size(), 0);
    EXPECT_FALSE(request.scan_processes());
    // Two bytes leave room for only one set field, a tag byte and a false value, so no other
    // action is sent.
    EXPECT_EQ(request.actions().ByteSizeLong(), 2u) << "cure_boot alone, present and false";
    EXPECT_TRUE(request.actions().has_cure_boot() && !request.actions().cure_boot());
    // A boot scan sends the timeout, heuristic and shell trace fields, but none of the packer,
    // archive or compression limits.
    EXPECT_TRUE(request.has_scan_timeout_ms() && request.has_heuristic_analysis() && request.has_shell_trace());
    EXPECT_FALSE(request.has_packer_max_level() || request.has_archive_max_level() ||
                 request.has_max_compression_ratio());
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: "));
}

TEST_F(boot_and_process_scan_test, each_boot_record_gets_one_report_and_a_threat_is_printed_as_its_report)
{
    write(dir_ + "/clean.img", std::string(2048, 'c'));
    // infected.img starts with the standin_eicar bytes and is padded with spaces. The clean image
    // is 2048 bytes of 'c'.
    write(dir_ + "/infected.img", standin_eicar + std::string(1000, ' '));
    // Running from dir_ lets the relative clean.img resolve; both the request and the report show
    // it as an absolute path.
    fs::current_path(dir_);
    tool_result_t result =
        run_tool({"bootscan", "clean.img", dir_ + "/infected.img", dir_ + "/missing", "--Cure=yes", "--ShellTrace"},
                 env());
    EXPECT_EQ(result.status, 0) << result.err;
    // The missing file reports "Read error" and counts as a scan error: three objects, one error,
    // one threat, and none neutralized even with --Cure=yes.
    for (const std::string& line :
         {dir_ + "/clean.img - Ok\n", dir_ + "/infected.img - infected with EICAR Test File (NOT a Virus!)\n",
          dir_ + "/missing - Read error\n",
          std::string("Scanned objects: 3, scan errors: 1, threats found: 1, threats neutralized: 0.\n")})
        EXPECT_THAT(result.out, HasSubstr(line));
    fc::ScanRequest request = scan_request();
    EXPECT_THAT(request.boot_dev_path(), ElementsAre(dir_ + "/clean.img", dir_ + "/infected.img", dir_ + "/missing"));
    EXPECT_TRUE(request.actions().cure_boot());
    EXPECT_TRUE(request.shell_trace());
}

TEST_F(boot_and_process_scan_test, a_process_scan_sends_its_fixed_levels_and_reports_the_processes)
{
    // -d turns on the Debug lines, and --PackerMaxLevel=-1 is sent as 0xffffffff, -1 wrapped to
    // unsigned 32 bits. The "ignored" path argument leaves the request without paths.
    tool_result_t result = run_tool({"procscan", "ignored", "-d", "--PackerMaxLevel=-1"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    fc::ScanRequest request = scan_request();
    EXPECT_TRUE(request.scan_processes());
    EXPECT_EQ(request.included_path_size() + request.boot_dev_path_size(), 0);
    EXPECT_EQ(request.packer_max_level(), 0xffffffffu);
    EXPECT_TRUE(request.has_archive_max_level() && request.has_mail_max_level() && request.has_max_compression_ratio());
    // A process scan sends 8 for the archive, mail and container levels and 3000 for the
    // compression ratio, whatever the command line says.
    EXPECT_EQ(request.archive_max_level(), 8u);
    EXPECT_EQ(request.mail_max_level(), 8u);
    EXPECT_EQ(request.container_max_level(), 8u);
    EXPECT_EQ(request.max_compression_ratio(), 3000u);
    EXPECT_TRUE(request.actions().has_on_known_virus());
    // The stand-in scans the image of the process that asked: the tool itself.
    EXPECT_THAT(result.out, HasSubstr("Info: " + fs::canonical(ORVEX_CTL).string() + " - Ok\n"));
    // With -d every line carries a level prefix, and the final status is logged before the
    // summary.
    EXPECT_THAT(result.out, HasSubstr("Debug: Scan finished, final_status=0\n"
                                      "Info: Scanned objects: 1, scan errors: 0, threats found: 0,"));
}

TEST_F(boot_and_process_scan_test, a_scan_without_engine_ends_with_119_after_its_summary)
{
    // fcheck ends the scan with EC_NO_SCAN_ENGINE. Both commands print the interruption text, then
    // the summary, and exit with 119.
    suite_->fcheck.final_status = ox::EC_NO_SCAN_ENGINE;
    for (const char* command : {"bootscan", "procscan"}) {
        tool_result_t result = run_tool({command, tree_ + "/clean.txt"}, env());
        EXPECT_EQ(result.status, 119) << command;
        EXPECT_THAT(result.out, HasSubstr("Scan interrupted: ScanEngine is not available\nScanned objects: "));
    }
}

TEST_F(boot_and_process_scan_test, an_interrupted_process_scan_sums_up_only_once_the_file_checker_was_reached)
{
    struct interrupt_case_t {
        bool file_checker_reached;
        std::string out;
    };
    for (const interrupt_case_t& test : std::vector<interrupt_case_t>{
             {false, ""},
             {true, "Scan interrupted: Interrupted by user\n"
                    "Scanned objects: 0, scan errors: 0, threats found: 0, threats neutralized: 0.\n"},
         }) {
        // withhold_fcheck keeps the file checker from the tool in the first case. silent keeps
        // fcheck from finishing the scan, so the tool stays running until the signal.
        suite_->withhold_fcheck = !test.file_checker_reached;
        suite_->fcheck.silent = true;
        // The tool's request for the file checker's socket shows up as a new daemon request, so
        // the count before the start is kept to detect it.
        std::size_t before = suite_->daemon_requests().size();
        tool_process_t tool({"procscan"}, env());
        // The file checker's socket is asked for once the signal wait is armed.
        for (int i = 0; i < 500 && suite_->daemon_requests().size() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Once the file checker is reachable, the signal waits until fcheck holds at least two
        // requests, so the scan has begun.
        if (test.file_checker_reached)
            for (int i = 0; i < 500 && suite_->fcheck.requests().size() < 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(tool.pid(), SIGINT);
        tool_result_t result = tool.wait();
        EXPECT_EQ(result.status, 4);
        EXPECT_EQ(result.out, test.out);
    }
}

} // namespace
