#pragma once
// The log threshold set for a scope and put back at its end, also when the
// test throws: the threshold is the whole process's, and a later test would
// log at the level that an earlier one left.

#include "common/log.h"

class scoped_log_threshold_t {
public:
    explicit scoped_log_threshold_t(cf_log_t::level_t level) { cf_log_t::level_ = level; }
    ~scoped_log_threshold_t() { cf_log_t::level_ = saved_; }
    scoped_log_threshold_t(const scoped_log_threshold_t&) = delete;
    scoped_log_threshold_t& operator=(const scoped_log_threshold_t&) = delete;

private:
    int saved_ = cf_log_t::level_;
};
