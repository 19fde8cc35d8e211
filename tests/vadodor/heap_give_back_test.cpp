// The heap goes back once large work has stopped coming for the idle time,
// never between two pieces of large work that follow each other, and never
// once stopped; heavy work counts as large work, light work does not.
#include <time.h>

#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vadodor/heap_give_back.h"

namespace {

using namespace std::chrono_literals;
using clock_type = cf_idle_heap_give_back_t::clock_t;

constexpr auto idle = 200ms;

class heap_give_back_test : public testing::Test {
protected:
    // Runs the loop until nothing waits in it, at most for ten idle times.
    void run()
    {
        io_.restart();
        io_.run_for(10 * idle);
    }

    boost::asio::io_context io_;
    std::vector<clock_type::time_point> given_back_;
    cf_idle_heap_give_back_t heap_{io_, idle, [this] { given_back_.push_back(clock_type::now()); }};
};

TEST_F(heap_give_back_test, the_heap_goes_back_once_the_idle_time_has_passed_after_the_last_large_work)
{
    heap_.after_large_work();
    const auto first = clock_type::now();
    // Half the idle time later, more large work: its idle time starts anew.
    std::this_thread::sleep_for(idle / 2);
    heap_.after_large_work();
    const auto last = clock_type::now();
    run();
    ASSERT_EQ(given_back_.size(), 1u);
    EXPECT_GE(given_back_[0] - last, idle);
    EXPECT_GE(given_back_[0] - first, idle + idle / 2);

    // Large work after the give-back waits for its own idle time.
    heap_.after_large_work();
    run();
    EXPECT_EQ(given_back_.size(), 2u);
}

TEST_F(heap_give_back_test, once_stopped_nothing_goes_back_and_nothing_waits)
{
    heap_.after_large_work();
    heap_.stop();
    heap_.after_large_work();
    run();
    EXPECT_TRUE(given_back_.empty());
}

// Spins until the calling thread has used `spent` of processor time.
void busy_for(std::chrono::nanoseconds spent)
{
    const auto thread_time = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto start = thread_time();
    while (thread_time() - start < spent) {
    }
}

TEST_F(heap_give_back_test, heavy_work_counts_as_large_work_and_light_work_does_not)
{
    {
        const cf_heap_after_heavy_work_t light(heap_);
    }
    run();
    EXPECT_TRUE(given_back_.empty());
    {
        const cf_heap_after_heavy_work_t heavy(heap_);
        busy_for(cf_heap_after_heavy_work_t::heavy_work);
    }
    run();
    EXPECT_EQ(given_back_.size(), 1u);
}

} // namespace
