#pragma once
// Option-value trees in the log, one line per text value: `prefix` + key, " = "
// and the value in double quotes; nested keys joined with '.'. The supervisor
// logs configuration differences this way ("Master config diff: Root.LogLevel
// = "Debug""). Values are logged as they are: mask secrets before.

#include <string>

#include "common/log.h"

class cf_lex_map_t;
class cf_lex_value_t;

// Logs every entry of tree under prefix, or prefix + "<empty map>" for an
// empty tree. Nothing when level is below the threshold.
void cf_lex_map_log(cf_log_t::level_t level, const std::string& prefix, const cf_lex_map_t& tree);

// Logs one value under key: its texts (or " = <empty list>"), its tree (or
// " = <empty map>"), or " = <nil>". Nothing when level is below the threshold.
void cf_lex_value_log(cf_log_t::level_t level, const std::string& key, const cf_lex_value_t& value);
