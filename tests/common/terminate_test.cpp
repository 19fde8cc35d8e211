/*
 * Checks the exit status and standard error text of three things: the terminate handler from
 * cf_set_terminate, cf_exit, and cf_standalone_main's answers to the command line.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <new>
#include <thread>

#include "common/error.h"
#include "common/console_log.h"
#include "common/log.h"
#include "common/standalone_main.h"
#include "common/terminate.h"

namespace {

// Each statement runs in a fresh process, so that no sink is installed yet.
class terminate_test : public ::testing::Test {
protected:
    // The threadsafe style re-runs the binary for each death statement, which gives the fresh
    // process described above.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Throws on a thread where nothing catches, so std::terminate reaches the handler; status 99 would
// show that the handler returned.
template <typename Failure>
[[noreturn]] void escape(Failure failure)
{
    cf_set_terminate();
    std::thread([failure] { throw failure; }).join();
    std::_Exit(99);
}

TEST_F(terminate_test, EscapingExceptionIsLoggedAndGivesItsStatus)
{
    // Info is dropped and Warning kept, so the starting threshold lies between them; the
    // system_error gives status 9.
    EXPECT_EXIT(
        {
            cf_log(cf_log_t::Info, "kept below Notice");
            cf_log(cf_log_t::Warning, "kept");
            escape(boost::system::system_error(cf_make_error_code(ox::EC_NOT_READY), "start"));
        },
        ::testing::ExitedWithCode(9), "^Warning: kept\nError: start: Not ready\n$");
    EXPECT_EXIT(escape(42), ::testing::ExitedWithCode(125), "^Error: Unexpected exception\n$");
    EXPECT_EXIT(escape(std::bad_alloc()), ::testing::ExitedWithCode(21), "^Error: Not enough memory\n$");
    EXPECT_EXIT(
        {
            cf_set_terminate();
            std::terminate();
        },
        ::testing::ExitedWithCode(125), "^Error: Unexpected exception\n$");
}

TEST_F(terminate_test, ExitLogsTheStatusAndItsText)
{
    // The bracketed text describes the status, or repeats the bare number where there is no
    // description, as for 126.
    EXPECT_EXIT(cf_exit(0), ::testing::ExitedWithCode(0), "^Notice: Exit with status 0 \\(Success\\)\n$");
    EXPECT_EXIT(cf_exit(126), ::testing::ExitedWithCode(126), "^Notice: Exit with status 126 \\(126\\)\n$");
    // At threshold Warning the Notice line is dropped, so standard error stays empty while the
    // status is still 102.
    EXPECT_EXIT(
        {
            cf_log_t::level_ = cf_log_t::Warning;
            cf_set_log(std::make_shared<cf_console_log_t>());
            cf_exit(102);
        },
        ::testing::ExitedWithCode(102), "^$");
}

TEST_F(terminate_test, StandaloneMainAnswersOnlyHelpAndVersion)
{
    auto run = [](std::vector<const char*> arguments) {
        // Flushing first and pointing standard output at standard error lets the death test's
        // matcher, which reads standard error, see the printed text.
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        arguments.insert(arguments.begin(), "maild");
        cf_standalone_main("maild", "11.0.11", static_cast<int>(arguments.size()),
                           const_cast<char**>(arguments.data()));
    };
    EXPECT_EXIT(run({}), ::testing::ExitedWithCode(1), "^Cannot run standalone. See maild\\(1\\) for details.\n$");
    EXPECT_EXIT(run({"--VERSION"}), ::testing::ExitedWithCode(0), "^maild 11.0.11\n$");
    EXPECT_EXIT(run({"-h"}), ::testing::ExitedWithCode(0), "Command line options:\n.*--help.*print help message");
}

} // namespace
