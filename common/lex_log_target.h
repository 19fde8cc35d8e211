#pragma once
// INI text of a log target (ox::Log): "Syslog[:Facility]", "Stderr[:ShowTimestamp]",
// "Auto" or the absolute path of a log file. The identity is not part of it.

#include "common/lex_convert.h"

namespace ox {
class Log;
}

// One text for a known target type, none for another. Never fails.
cf_lex_texts_t cf_to_lex(const ox::Log& log);
// Reads the target from the last text; an unknown syslog facility logs the
// Warning "Bad syslog facility value: '<word>'" and gives Daemon. Throws
// EC_INVALID_OPTION_VALUE for an empty list or a line break, and
// EC_NOT_ABSOLUTE_PATH with the context "Log" for a relative file path.
void cf_from_lex(const cf_lex_texts_t& texts, ox::Log* log);
