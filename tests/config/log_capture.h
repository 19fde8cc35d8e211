#pragma once
// Installs a recording sink at the Debug threshold for one test and restores the
// threshold afterwards; lines read "<Level>: <text>".

#include <memory>

#include "tests/common/recording_log.h"

class log_capture_t
{
public:
    log_capture_t()
        : sink_(std::make_shared<recording_log_t>())
    {
        cf_set_log(sink_);
        // A new sink is handed what earlier tests logged before any sink
        // existed; those lines are not this test's.
        sink_->lines.clear();
        cf_log_t::level_ = cf_log_t::Debug;
    }
    ~log_capture_t() { cf_log_t::level_ = saved_level_; }

    std::vector<std::string>& lines() { return sink_->lines; }

private:
    int saved_level_ = cf_log_t::level_;
    std::shared_ptr<recording_log_t> sink_;
};
