#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/run_program.h"
#include "tests/common/stderr_capture.h"

namespace {

TEST(RunProgram, CapturesTheOutputOfARealProgram)
{
    std::string output = "before:";
    EXPECT_TRUE(cf_run_program({"printf", "Ubuntu\\n"}, output));
    EXPECT_EQ(output, "before:Ubuntu\n");

    std::string long_output;
    EXPECT_TRUE(cf_run_program({"head", "-c", "1000", "/dev/zero"}, long_output));
    EXPECT_EQ(long_output, std::string(1000, '\0'));
}

TEST(RunProgram, FailingStatusOrSignalGivesFalseAndKeepsTheOutput)
{
    std::string output;
    EXPECT_FALSE(cf_run_program({"sh", "-c", "echo Ubuntu; exit 1"}, output));
    EXPECT_EQ(output, "Ubuntu\n");
    EXPECT_FALSE(cf_run_program({"sh", "-c", "kill -9 $$"}, output));
}

TEST(RunProgram, MissingProgramReportsOnStandardError)
{
    stderr_capture_t captured;
    std::string output;
    EXPECT_FALSE(cf_run_program({"no-such-program-here", "-x"}, output));
    EXPECT_EQ(output, "");
    EXPECT_EQ(captured.text(), "Error: execvp: No such file or directory: no-such-program-here\n");
}

// The child of a process whose other thread allocates without a pause makes
// only async-signal-safe calls up to its exec and its failure line: a lock
// that thread held at the fork cannot stop it.
TEST(RunProgram, MissingProgramReportsWhileAnotherThreadAllocates)
{
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (std::vector<std::string> junk; !done; junk.clear(), junk.shrink_to_fit())
            junk.assign(64, std::string(200, 'x'));
    });
    stderr_capture_t captured;
    const int runs = 40;
    for (int i = 0; i < runs; ++i) {
        std::string output;
        EXPECT_FALSE(cf_run_program({"no-such-program-here"}, output));
    }
    done = true;
    churn.join();
    std::string expected;
    for (int i = 0; i < runs; ++i)
        expected += "Error: execvp: No such file or directory: no-such-program-here\n";
    EXPECT_EQ(captured.text(), expected);
}

TEST(RunProgram, ChildInheritsNoDescriptorAboveStandardError)
{
    int kept = ::dup(STDIN_FILENO);
    std::string output;
    EXPECT_TRUE(cf_run_program({"ls", "/proc/self/fd"}, output));
    // ls itself opens the listed directory as descriptor 3.
    EXPECT_EQ(output, "0\n1\n2\n3\n");
    ::close(kept);
}

} // namespace
