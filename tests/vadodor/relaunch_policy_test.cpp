// The relaunch policy as a table: launch histories, ends and the time in, the
// decision and the history out. No process is started.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vadodor/relaunch_policy.h"

namespace {

using namespace std::chrono_literals;
using clock_t_ = std::chrono::steady_clock;

// t0 sits 1000 s after the clock's epoch, so subtracting even the oldest table entry (120 s)
// leaves a time point after the epoch; it is also the "now" handed to the policy.
const clock_t_::time_point t0 = clock_t_::time_point() + 1000s;
// The window edge is inclusive: the table expects a launch 60 s before now still to count and one
// 61 s before now to age out.
constexpr auto window = 60s;

// Seconds before now of each launch, oldest first.
cf_launch_history_t ago(const std::vector<int>& seconds)
{
    // Entries keep their given order, and 0 maps to t0 itself, so {1, 0} becomes t0 - 1s then t0.
    cf_launch_history_t history;
    for (int s : seconds)
        history.push_back(t0 - std::chrono::seconds(s));
    return history;
}

// With these ten recorded, the next crash is judged broken; the row with nine earlier launches
// still gets after_delay.
std::vector<int> ten_within_window() { return {59, 50, 40, 30, 20, 10, 8, 6, 4, 2}; }

// One row: the facts given to the policy, then the decision and the launch history expected back.
struct policy_case_t {
    const char* name;
    std::optional<ox::ErrorCode> end;  // the end that calls the policy; none: a request or a failed launch
    std::vector<int> launches;
    // Per the table, an unwanted component stays down after a crash unless requests wait for it.
    bool wanted;
    // Waiting requests keep a crash from being judged broken and start a component that is not
    // wanted.
    bool requests_wait;
    // A relaunch already scheduled: a crash or a request is then neither counted nor acted on,
    // while an EC_OK exit still yields now with the history reset to {0}.
    bool start_due;
    cf_relaunch_t decision;
    // Same seconds-ago form. A 0 is the launch the decision adds, and with none the history comes
    // back as it went in.
    std::vector<int> launches_after;
};

// Each name becomes a test name once non-alphanumerics are replaced, and gtest rejects duplicate
// names, so names must stay distinct in that form.
const policy_case_t cases[] = {
    {"first crash is relaunched at once", ox::EC_APP_CRASHED, {}, true, false, false, cf_relaunch_t::now, {0}},
    {"second crash waits for the delay", ox::EC_APP_CRASHED, {1}, true, false, false, cf_relaunch_t::after_delay, {1, 0}},
    {"ninth recent launch still waits for the delay", ox::EC_APP_CRASHED, {50, 40, 30, 20, 10, 8, 6, 4, 2}, true, false,
     false, cf_relaunch_t::after_delay, {50, 40, 30, 20, 10, 8, 6, 4, 2, 0}},
    {"tenth recent launch gives up", ox::EC_APP_CRASHED, ten_within_window(), true, false, false, cf_relaunch_t::broken,
     {59, 50, 40, 30, 20, 10, 8, 6, 4, 2, 0}},
    {"waiting requests are never given up", ox::EC_APP_CRASHED, ten_within_window(), true, true, false,
     cf_relaunch_t::after_delay, {59, 50, 40, 30, 20, 10, 8, 6, 4, 2, 0}},
    {"launches older than the window age out", ox::EC_APP_CRASHED, {120, 61}, true, false, false, cf_relaunch_t::now, {0}},
    {"a launch exactly one window ago still counts", ox::EC_APP_CRASHED, {61, 60}, true, false, false,
     cf_relaunch_t::after_delay, {60, 0}},
    {"exit 0 after SIGHUP clears the history", ox::EC_OK, ten_within_window(), true, false, false, cf_relaunch_t::now, {0}},
    {"exit 0 also drops a scheduled relaunch", ox::EC_OK, {3, 1}, true, false, true, cf_relaunch_t::now, {0}},
    {"an end that no relaunch mends stays down", ox::EC_BAD_CONFIG, {}, true, false, false, cf_relaunch_t::none, {}},
    {"even with requests waiting", ox::EC_NO_CLOUDD, {5}, true, true, false, cf_relaunch_t::none, {5}},
    {"a component outside the run list stays down", ox::EC_APP_CRASHED, {}, false, false, false, cf_relaunch_t::none, {}},
    {"unless requests wait for it", ox::EC_APP_CRASHED, {}, false, true, false, cf_relaunch_t::now, {0}},
    {"an end while a relaunch is due is not counted", ox::EC_APP_CRASHED, {1}, true, false, true, cf_relaunch_t::none,
     {1}},
    {"a request starts a component that is down", std::nullopt, {}, false, true, false, cf_relaunch_t::now, {0}},
    {"a request while a relaunch is due is not counted", std::nullopt, {2}, false, true, true, cf_relaunch_t::none, {2}},
    {"a request for a broken component retries it", std::nullopt, ten_within_window(), true, true, false,
     cf_relaunch_t::after_delay, {59, 50, 40, 30, 20, 10, 8, 6, 4, 2, 0}},
};

// Without this, gtest would print a failing row as raw bytes; this prints its name instead.
void PrintTo(const policy_case_t& c, std::ostream* out)
{
    *out << c.name;
}

class relaunch_policy_test : public ::testing::TestWithParam<policy_case_t> {};

TEST_P(relaunch_policy_test, decides)
{
    const policy_case_t& c = GetParam();
    // Designated initializers must follow the order in which cf_relaunch_case_t declares these
    // fields.
    cf_relaunch_case_t facts{.launches = ago(c.launches),
                             .now = t0,
                             .window = window,
                             .wanted = c.wanted,
                             .requests_wait = c.requests_wait,
                             .start_due = c.start_due};
    // An end goes through cf_plan_after_end. No end stands for a request or a failed launch, which
    // is planned by cf_plan_relaunch directly.
    cf_relaunch_plan_t plan = c.end ? cf_plan_after_end(*c.end, facts) : cf_plan_relaunch(facts);
    EXPECT_EQ(plan.decision, c.decision);
    // The histories are compared as time points, so kept launches, dropped launches and the added
    // one must all match, including their order.
    EXPECT_EQ(plan.launches, ago(c.launches_after));
}

INSTANTIATE_TEST_SUITE_P(cases, relaunch_policy_test, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<policy_case_t>& info) {
                             std::string name = info.param.name;
                             // gtest names take only letters, digits and underscores, so "first
                             // crash is relaunched at once" becomes
                             // "first_crash_is_relaunched_at_once".
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
