// A test that leaves its process changed fails, and the next test finds the
// process as it was; the tests run, and the programs they start, with no
// signal ignored or blocked, whatever the test program's caller or the test has.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/support/program.h"

namespace {

using testing::HasSubstr;

TEST(process_state, a_test_that_leaves_its_process_changed_fails_and_the_next_finds_it_put_back)
{
    const program_result_t result =
        run_program({ORVEX_SUBJECT, "--gtest_filter=subject.leaves_its_process_changed:"
                                    "subject.finds_its_process_as_the_first_test_found_it"},
                    {{"GTEST_OUTPUT", ""}});
    EXPECT_EQ(result.status, 1);
    for (const char* change :
         {"The process was left changed (now put back):\n", "\n  SIGPIPE: ignored, was default\n",
          "\n  SIGUSR2: blocked\n", "\n  working directory: /, was ", "\n  environment: ORVEX_SUBJECT_LEFT set\n",
          "\n  umask: 0077, was ", "\n  resource limit NOFILE changed\n",
          "[  FAILED  ] subject.leaves_its_process_changed (",
          "[       OK ] subject.finds_its_process_as_the_first_test_found_it ("})
        EXPECT_THAT(result.out, HasSubstr(change));
}

TEST(process_state, a_test_program_started_with_a_signal_ignored_runs_its_tests_without)
{
    const program_result_t result = run_program(
        {"bash", "-c", "trap '' PIPE; exec \"$0\" --gtest_filter=subject.shows_its_signal_state", ORVEX_SUBJECT},
        {{"GTEST_OUTPUT", ""}});
    EXPECT_THAT(result.out, HasSubstr("\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n"));
}

TEST(process_state, a_program_started_while_a_signal_is_ignored_or_blocked_starts_without)
{
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &mask);
    const program_result_t result = run_program({"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"});
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(result.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

}  // namespace
