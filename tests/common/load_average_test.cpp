/*
 * Tests cf_load_average_t, where counts passed to add() stay pending until tick() folds their sum
 * into one-, five- and fifteen-minute averages.
 */
#include <gtest/gtest.h>

#include "common/load_average.h"

namespace {

TEST(LoadAverage, SingleCountRaisesEachAverageByItsFactor)
{
    // 40 and 20 add up to a pending 60, so after one tick each average is 60 times its own factor.
    cf_load_average_t load;
    load.add(40);
    load.add(20);
    EXPECT_TRUE(load.has_pending());
    load.tick();
    EXPECT_FALSE(load.has_pending());
    EXPECT_EQ(load.one_minute(), 60 * 0.01652854617838251);
    EXPECT_EQ(load.five_minutes(), 60 * 0.0033277839454767255);
    EXPECT_EQ(load.fifteen_minutes(), 60 * 0.0011104940557207232);
}

TEST(LoadAverage, SteadyRateIsApproachedAndIdleAveragesDropToZeroAfterTheirPeriod)
{
    cf_load_average_t load;
    // After 20000 ticks at 10 per tick the averages are at 10; the fifteen-minute one gets a
    // looser 1e-6 tolerance.
    for (int second = 0; second < 20000; ++second) {
        load.add(10);
        load.tick();
    }
    EXPECT_NEAR(load.one_minute(), 10, 1e-9);
    EXPECT_NEAR(load.five_minutes(), 10, 1e-9);
    EXPECT_NEAR(load.fifteen_minutes(), 10, 1e-6);

    // Each average stays above zero while idle for fewer ticks than its period and is exactly zero
    // from then on.
    const int drops[] = {60, 300, 900};
    for (int idle = 1; idle <= 900; ++idle) {
        load.tick();
        double averages[] = {load.one_minute(), load.five_minutes(), load.fifteen_minutes()};
        for (int i = 0; i < 3; ++i) {
            if (idle >= drops[i])
                EXPECT_EQ(averages[i], 0) << idle;
            else
                EXPECT_GT(averages[i], 0) << idle;
        }
    }
    // reset() drops a pending count as well as the averages.
    load.add(1);
    load.reset();
    EXPECT_FALSE(load.has_pending());
    EXPECT_EQ(load.one_minute(), 0);
}

} // namespace
