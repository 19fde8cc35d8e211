#pragma once
// A copy of the lines logged, for a program that must show them elsewhere too
// (the daemon's start-up failure, shown by the process that started it).

#include <functional>
#include <string>

#include "common/log.h"

// Hands every line that cf_log is given from now on also to `copy`, before it
// is kept or written and whatever the threshold; replayed lines are not handed
// over again. `copy` runs under cf_log_t::mutex_ and must not log. An empty
// function ends the copying.
void cf_log_copy_lines(std::function<void(cf_log_t::level_t, const std::string&)> copy);
