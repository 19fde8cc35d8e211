#pragma once
// Installs a recording sink at a threshold (Debug unless given) for one test
// or a part of it and restores the threshold afterwards, also when the test
// throws; lines read "<Level>: <text>".

#include <memory>

#include "tests/common/recording_log.h"
#include "tests/common/scoped_log_threshold.h"

class log_capture_t
{
public:
    explicit log_capture_t(cf_log_t::level_t level = cf_log_t::Debug)
        : threshold_(level), sink_(std::make_shared<recording_log_t>())
    {
        cf_set_log(sink_);
        // A new sink is handed what earlier tests logged before any sink
        // existed; those lines are not this test's.
        sink_->lines.clear();
    }

    std::vector<std::string>& lines() { return sink_->lines; }

private:
    scoped_log_threshold_t threshold_;
    std::shared_ptr<recording_log_t> sink_;
};
