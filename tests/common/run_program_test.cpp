#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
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

// Set in every child forked while `watch_children` holds: from then on, any
// allocation of that child ends it with its own line instead of its exec.
std::atomic<bool> watch_children{false};
bool in_watched_child = false;

void on_allocation(const volatile void*, std::size_t)
{
    if (!in_watched_child)
        return;
    static constexpr char line[] = "Error: allocated between fork and exec\n";
    (void)!::write(STDERR_FILENO, line, sizeof line - 1);
    ::_exit(98);
}

void on_free(const volatile void*) {}

} // namespace

// The sanitizer's allocator calls these hooks on every allocation; a build
// without it lacks the function.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t), void (*free_hook)(const volatile void*));

namespace {

// The child of a process whose other thread allocates without a pause makes
// no allocation up to its exec and its failure line: a lock that thread held
// at the fork cannot stop it. A child that allocates reports it and ends.
TEST(RunProgram, MissingProgramReportsWhileAnotherThreadAllocates)
{
    if (!__sanitizer_install_malloc_and_free_hooks)
        GTEST_SKIP() << "the allocation hooks come with the sanitizers";
    static const bool hooked = [] {
        ::pthread_atfork(nullptr, nullptr, [] { in_watched_child = watch_children; });
        return __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free) != 0;
    }();
    ASSERT_TRUE(hooked);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (std::vector<std::string> junk; !done; junk.clear(), junk.shrink_to_fit())
            junk.assign(64, std::string(200, 'x'));
    });
    stderr_capture_t captured;
    const int runs = 40;
    watch_children = true;
    for (int i = 0; i < runs; ++i) {
        std::string output;
        EXPECT_FALSE(cf_run_program({"no-such-program-here"}, output));
    }
    watch_children = false;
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
