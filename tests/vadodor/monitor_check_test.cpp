// The relaunch policy's time rules: the real durations, and crashes that lie
// further apart than the history window.
#include <cstdlib>

#include "application.pb.h"
#include "daemon_test_util.h"
#include "vadodor/monitor.h"
#include "vadodor/timings.h"

namespace {

TEST(timings_check, the_daemon_runs_with_the_real_durations)
{
    const cf_timings_t timings;
    EXPECT_EQ(timings.escort, std::chrono::seconds(30));
    EXPECT_EQ(timings.reload_window, std::chrono::seconds(30));
    EXPECT_EQ(timings.relaunch_delay, std::chrono::seconds(2));
    EXPECT_EQ(timings.relaunch_history, std::chrono::seconds(60));
}

using monitor_check_test = inventory_fixture_t;

// Each crash comes after the last relaunch has left the history window: every
// relaunch is immediate and the component is never given up.
TEST_F(monitor_check_test, crashes_further_apart_than_the_window_are_relaunched_at_once)
{
    inventory_->timings().relaunch_history = std::chrono::milliseconds(100);
    inventory_->timings().relaunch_delay = std::chrono::seconds(30);
    ::setenv("ORVEX_STANDIN", "sleep:200;signal:11", 1);
    inventory_->monitor().apply_runlist({ox::APP_SCAN_ENGINE});
    ASSERT_TRUE(run_until([&] { return log_->count("started with pid=") >= 4; }));

    EXPECT_GE(log_->count("Relaunching now"), 3u);
    EXPECT_FALSE(log_->contains("Relaunching after"));
    EXPECT_FALSE(log_->contains("Decided to be broken"));
}

} // namespace
