// Lines counted instead of logged: the count of a kind is written when its
// window ends, with no later line to bring it out, and no count holds the
// event loop once the daemon shuts down.
#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/signals2/signal.hpp>
#include <gtest/gtest.h>

#include "daemon_test_util.h"
#include "vadodor/repeat_log.h"

namespace {

using namespace std::chrono_literals;

class repeat_log_test : public testing::Test {
protected:
    // Runs the loop until the log holds `part` or a second has passed.
    bool logged_while_running(const std::string& part)
    {
        return wait_until(
            [&] {
                io_.restart();
                io_.run_for(10ms);
                return log_->contains(part);
            },
            1s);
    }

    std::shared_ptr<log_capture_t> log_ = log_capture_t::install();
    boost::asio::io_context io_;
    boost::signals2::signal<void()> shutdown_;
};

TEST_F(repeat_log_test, a_count_is_written_when_its_window_ends)
{
    cf_repeat_log_t repeats(io_, shutdown_, 50ms);
    for (int i = 0; i < 3; ++i)
        repeats.log(cf_log_t::Warning, "refused", "refused: the first");
    repeats.log(cf_log_t::Warning, "closed", "closed: the first");
    EXPECT_EQ(log_->count("refused: the first"), 1u);

    EXPECT_TRUE(logged_while_running("Warning: refused (repeated 2 times)"))
        << testing::PrintToString(log_->lines());
    // A kind logged once has no count; a new burst begins with its line.
    EXPECT_FALSE(log_->contains("closed (repeated"));
    repeats.log(cf_log_t::Warning, "refused", "refused: again");
    repeats.log(cf_log_t::Warning, "refused", "refused: again");
    EXPECT_TRUE(logged_while_running("Warning: refused (repeated once)"));
    EXPECT_EQ(log_->count("refused: again"), 1u);
}

TEST_F(repeat_log_test, from_the_shutdown_on_counts_wait_for_no_timer)
{
    {
        cf_repeat_log_t repeats(io_, shutdown_, 1h);
        repeats.log(cf_log_t::Warning, "refused", "refused: the first");
        repeats.log(cf_log_t::Warning, "refused", "refused: the first");
        shutdown_();
        EXPECT_TRUE(log_->contains("Warning: refused (repeated once)"));
        repeats.log(cf_log_t::Warning, "refused", "refused: later");
        repeats.log(cf_log_t::Warning, "refused", "refused: later");
        // The loop has nothing left to wait for: it stops once the ready
        // handlers have run.
        io_.poll();
        EXPECT_TRUE(io_.stopped());
        EXPECT_EQ(log_->count("(repeated"), 1u);
    }
    // The log's end writes what it counted last.
    EXPECT_EQ(log_->count("Warning: refused (repeated once)"), 2u);
}

} // namespace
