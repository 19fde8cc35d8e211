// The lines of the test command after ctest's (scripts/test-results, as
// scripts/test runs it) on a build folder of the test's own: a shard killed
// mid-run leaves its tests missing, counted as failed, and fails the run, as
// do a program that cannot list its tests, a suite that fails outside its
// tests and a result file cut short; a sanitizer report of a program run as
// nobody lands in the reports folder and fails the run; so do a program that
// its keeper failed after its tests passed, and a run that counted no test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/program.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

using testing::HasSubstr;

class test_results : public testing::Test {
protected:
    test_results() { EXPECT_EQ(results("prepare").status, 0); }
    ~test_results() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::read_symlink(build_ / "sanitizer-reports", ignored), ignored);
    }

    program_result_t results(const std::string& command)
    {
        return run_program({"bash", ORVEX_SOURCE_DIR "/scripts/test-results", command, build_.path().string()});
    }

    // The subject's output as a ctest entry of shard `shard` would write it.
    std::map<std::string, std::string> shard_output(int shard) const
    {
        return {{"GTEST_OUTPUT", "xml:" + (build_ / "test-results/subject.").string() + std::to_string(shard) + ".xml"}};
    }

    temp_dir_t build_{"build-"};
};

TEST_F(test_results, a_shard_killed_mid_run_leaves_its_tests_missing_counted_as_failed)
{
    std::ofstream(build_ / "test-programs.txt") << "subject 2 " ORVEX_SUBJECT "\n";
    std::istringstream list(run_program({ORVEX_SUBJECT, "--gtest_list_tests"}, {{"GTEST_OUTPUT", ""}}).out);
    int listed = 0;
    for (std::string line; std::getline(list, line);)
        listed += line.starts_with("  ");
    ASSERT_EQ(run_program({ORVEX_SUBJECT, "--gtest_filter=subject.passes"}, shard_output(0)).status, 0);
    program_process_t killed(program_command_t({ORVEX_SUBJECT, "--gtest_filter=subject.waits_for_ever"}, shard_output(1)));
    ASSERT_TRUE(wait_until([&] { return killed.out().find("program ") != std::string::npos; })) << killed.err();
    ::kill(std::atoi(killed.out().c_str() + killed.out().find("program ") + 8), SIGKILL);
    EXPECT_EQ(killed.wait().status, 128 + SIGKILL);

    const program_result_t count = results("count");
    EXPECT_EQ(count.status, 1);
    const std::string missing = std::to_string(listed - 1);
    EXPECT_EQ(count.out, "tests missing, counted as failed: " + missing + " (subject: 1 of " + std::to_string(listed) +
                             " tests have results, shard 1 of 2 left none)\n"
                             "tests: 1 passed, " + missing + " failed, 0 skipped\n");
}

// What happened to a program of the run, besides running its tests.
enum class mishap_t { none, cannot_list, not_built, result_cut_after_its_header, not_listed, left_a_process_before };

struct count_case_t {
    const char* what;
    const char* filter;  // the subject's tests that the program runs and lists
    mishap_t mishap;
    const char* out;
    int status;
};

// The count line never looks green when the run was not: every case counts as
// failed or missing in the line itself, or as skipped.
TEST_F(test_results, what_went_wrong_outside_a_test_counts_in_the_count_line)
{
    const count_case_t cases[] = {
        {"a program that cannot list its tests", "subject.passes", mishap_t::cannot_list,
         "tests missing, counted as failed: 1 (subject could not list its tests: 1 counted as failed)\n"
         "tests: 0 passed, 1 failed, 0 skipped\n",
         1},
        {"a program never built", "subject.passes", mishap_t::not_built,
         "tests missing, counted as failed: 1 (subject could not list its tests: 1 counted as failed)\n"
         "tests: 0 passed, 1 failed, 0 skipped\n",
         1},
        {"a suite whose set-up fails", "subject_set_up_fails.*", mishap_t::none,
         "tests missing, counted as failed: 0\ntests: 0 passed, 2 failed, 0 skipped\n", 1},
        {"a suite that the state guard fails at its end", "subject_suite_left_changed.*", mishap_t::none,
         "tests missing, counted as failed: 0\ntests: 0 passed, 1 failed, 0 skipped\n", 1},
        {"a result file cut after its header", "subject.passes:subject.skips", mishap_t::result_cut_after_its_header,
         "tests missing, counted as failed: 2 (subject: 0 of 2 tests have results, it left results cut short)\n"
         "tests: 0 passed, 2 failed, 0 skipped\n",
         1},
        {"a disabled test", "subject.passes:subject.DISABLED_is_disabled", mishap_t::none,
         "tests missing, counted as failed: 0\ntests: 1 passed, 0 failed, 1 skipped\n", 0},
        {"a program that passed but left a process running", "subject.passes_leaving_a_process_running",
         mishap_t::none,
         "subject: ended what the program left running, a fault of its tests: <pid> (sleep)\n"
         "tests missing, counted as failed: 0\ntests: 0 passed, 1 failed, 0 skipped\n",
         1},
        {"a program that passed after an earlier run of it left a process running", "subject.passes",
         mishap_t::left_a_process_before, "tests missing, counted as failed: 0\ntests: 1 passed, 0 failed, 0 skipped\n",
         0},
        {"a run of no program", "", mishap_t::not_listed,
         "tests missing, counted as failed: 0 (no test was counted)\ntests: 0 passed, 0 failed, 0 skipped\n", 1},
    };
    const std::filesystem::path program = build_ / "subject";
    const std::filesystem::path result = build_ / "test-results/subject.0.xml";
    for (const count_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(results("prepare").status, 0);
        std::ofstream(build_ / "test-programs.txt")
            << (c.mishap == mishap_t::not_listed ? "" : "subject 1 " + program.string() + "\n");
        std::filesystem::remove(program);
        if (c.mishap != mishap_t::not_built && c.mishap != mishap_t::not_listed) {
            std::ofstream(program) << "#!/bin/sh\n"
                                   << (c.mishap == mishap_t::cannot_list ? "[ \"$1\" != --gtest_list_tests ] || exit 1\n" : "")
                                   << "exec " ORVEX_SUBJECT " --gtest_filter='" << c.filter << "' \"$@\"\n";
            std::filesystem::permissions(program, std::filesystem::perms::owner_all);
            if (c.mishap == mishap_t::left_a_process_before) {
                run_program({ORVEX_SUBJECT, "--gtest_filter=subject.passes_leaving_a_process_running"},
                            {{"GTEST_OUTPUT", "xml:" + result.string()}});
            }
            run_program({program.string()}, {{"GTEST_OUTPUT", "xml:" + result.string()}});
        }
        if (c.mishap == mishap_t::result_cut_after_its_header) {
            const std::string whole = read_file(result);
            const auto header = whole.find("<testsuites ");
            ASSERT_NE(header, std::string::npos) << whole;
            std::ofstream(result) << whole.substr(0, whole.find('\n', header) + 1);
        }
        const program_result_t count = results("count");
        EXPECT_EQ(std::regex_replace(count.out, std::regex("[0-9]+ \\(sleep\\)"), "<pid> (sleep)"), c.out);
        EXPECT_EQ(count.status, c.status);
    }
}

TEST_F(test_results, a_sanitizer_report_of_a_program_run_as_nobody_fails_the_run)
{
#ifndef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the programs are built without the sanitizers";
#endif
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a program as nobody needs root";
    std::ofstream(build_ / "test-programs.txt");
    const std::string reports = (build_ / "sanitizer-reports").string();
    const std::string folder = std::filesystem::canonical(reports).string();
    const program_result_t overflow = run_program(as_nobody({ORVEX_SUBJECT, "--gtest_filter=subject.overflows_the_heap"}),
                                                  {{"GTEST_OUTPUT", ""}, {"ASAN_OPTIONS", "log_path=" + folder + "/asan"}});
    EXPECT_NE(overflow.status, 0);
    EXPECT_THAT(overflow.err, testing::Not(HasSubstr("Can't open file")));

    const program_result_t count = results("count");
    EXPECT_EQ(count.status, 1);
    EXPECT_THAT(count.out, HasSubstr("tests: 0 passed, 0 failed, 0 skipped\n== sanitizer report " + reports + "/asan."));
    EXPECT_THAT(count.out, HasSubstr(" (of nobody)\n"));
    EXPECT_THAT(count.out, HasSubstr("ERROR: AddressSanitizer: heap-buffer-overflow"));
}

// The reports folder of this very run (scripts/test's) takes nobody's reports too.
TEST_F(test_results, the_reports_folder_of_the_run_takes_reports_of_nobody)
{
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string text = options ? options : "";
    const auto at = text.find("log_path=");
    if (at == std::string::npos || ::geteuid() != 0)
        GTEST_SKIP() << "not run by scripts/test as root";
    const std::string path = text.substr(at + 9, text.find(':', at) - at - 9);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    EXPECT_EQ(run_program(as_nobody({"test", "-w", folder, "-a", "-x", folder})).status, 0) << folder;
}

}  // namespace
