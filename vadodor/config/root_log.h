#pragma once
// The daemon's own log target, which the Root step settles before any other
// component's log is worked out.

#include <string>

namespace ox {
class Log;
}

// Points the log at the daemon's default target in place: Syslog with facility
// Daemon when daemonized, Stderr with time stamps when not; other fields stay.
void cf_root_default_log(ox::Log& log, bool daemonized);

// The log's option text ("Syslog:Daemon", "Stderr:ShowTimestamp", a file
// path, "Auto"), or the empty text for a log without a known type.
std::string cf_log_text(const ox::Log& log);
