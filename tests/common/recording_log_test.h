#pragma once
// A test fixture that records every logged line and restores the threshold.

#include <memory>

#include <gtest/gtest.h>

#include "tests/common/recording_log.h"

class recording_log_test_t : public ::testing::Test {
protected:
    void SetUp() override
    {
        cf_set_log(sink_);
        // The first sink of the process replays what earlier tests logged
        // before any sink was installed; those lines are not this test's.
        sink_->lines.clear();
    }
    void TearDown() override { cf_log_t::level_ = cf_log_t::Debug; }

    std::shared_ptr<recording_log_t> sink_ = std::make_shared<recording_log_t>();
};
