#pragma once
// The log the daemon writes to before its configured sink exists, and at exit
// when none ever was.

#include "log.pb.h"

// Set by main when the daemonize switch is given.
extern bool cf_daemon_flag;

// The daemon's own sink record: the system log as "orvex-configd" with facility
// Daemon when daemonized, else standard error without time stamps.
ox::Log cf_daemon_log_record();

// When no sink is installed: sets the threshold to Warning and installs the
// sink of cf_daemon_log_record, which replays the kept lines that pass.
void cf_set_fallback_log();
