/*
 * Builds the daemon's own sink record and installs it, at Warning, only when no sink is installed
 * yet.
 */
#include "vadodor/fallback_log.h"

#include "common/log.h"
#include "common/make_log.h"

bool cf_daemon_flag = false;

ox::Log cf_daemon_log_record()
{
    ox::Log record;
    // The flag is read at each call, so main must set it first.
    if (cf_daemon_flag) {
        record.set_type(ox::Log::SYSLOG);
        record.set_facility(ox::Log::DAEMON);
        record.set_ident("orvex-configd");
    } else {
        record.set_type(ox::Log::STDERR);
        record.set_show_timestamp(false);
    }
    return record;
}

void cf_set_fallback_log()
{
    if (cf_has_log())
        return;
    // This is set before cf_set_log, so the kept lines it replays are judged against Warning.
    cf_log_t::level_ = cf_log_t::Warning;
    cf_set_log(cf_make_log(cf_daemon_log_record()));
}
