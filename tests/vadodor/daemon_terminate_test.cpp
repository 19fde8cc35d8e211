// The daemon's terminate handler when logging the escaping exception fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "common/log.h"
#include "vadodor/daemon_terminate.h"

namespace {

// A sink whose writes fail with `failure` once armed.
class failing_log_t : public cf_log_t {
public:
    // Writes are ignored until arm() is called, so only writes made after arming run `failure`.
    explicit failing_log_t(std::function<void()> failure) : failure_(std::move(failure)) {}
    void arm() { armed_ = true; }
    void write(level_t, const std::string&) override
    {
        if (armed_)
            failure_();
    }
    void write_child(const std::string&, pid_t, const std::string&) override {}
    void out_of_memory() noexcept override
    {
        // Fixed text written with write(2) and no allocation; the bad_alloc case expects exactly
        // this line as the whole of stderr.
        static const char line[] = "Error: Not enough memory\n";
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, line, sizeof line - 1);
    }

private:
    std::function<void()> failure_;
    bool armed_ = false;
};

// Installs the failing sink, arms it, sets the daemon's terminate handler and lets an exception
// escape a thread, so std::terminate runs the handler while every log write fails. If the process
// outlives that, _Exit(99) gives a code that no expectation accepts.
[[noreturn]] void escape_while_logging_fails(std::function<void()> failure)
{
    auto sink = std::make_shared<failing_log_t>(std::move(failure));
    cf_set_log(sink);
    sink->arm();
    std::set_terminate(cf_daemon_terminate_handler);
    std::thread([] { throw std::runtime_error("escaped"); }).join();
    std::_Exit(99);
}

// 21 tells that memory ran out; a sink failing otherwise is no such sign.
TEST(DaemonTerminate, OnlyMemoryExhaustionWhileLoggingEndsWith21)
{
    // The test starts a thread, so each death test re-runs the test binary rather than forking
    // this process with its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(escape_while_logging_fails([] { throw std::runtime_error("disk full"); }),
                ::testing::ExitedWithCode(125), "");
    EXPECT_EXIT(escape_while_logging_fails([] { throw 7; }), ::testing::ExitedWithCode(125), "");
    // Only a std::bad_alloc from the sink ends with 21 and the memory line; a runtime_error or a
    // thrown int ends with 125.
    EXPECT_EXIT(escape_while_logging_fails([] { throw std::bad_alloc(); }), ::testing::ExitedWithCode(21),
                "^Error: Not enough memory\n$");
}

} // namespace
