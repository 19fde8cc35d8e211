/*
 * Picks the daemon's default log target and renders a log as its option text.
 */
#include "vadodor/config/root_log.h"

#include "common/lex_log_target.h"
#include "log.pb.h"

void cf_root_default_log(ox::Log& log, bool daemonized)
{
    if (daemonized) {
        log.set_type(ox::Log::SYSLOG);
        log.set_facility(ox::Log::DAEMON);
    } else {
        log.set_type(ox::Log::STDERR);
        log.set_show_timestamp(true);
    }
}

std::string cf_log_text(const ox::Log& log)
{
    const auto texts = cf_to_lex(log);
    // Only the first text is returned; a log that gives none yields an empty string.
    return texts.empty() ? std::string() : texts.front();
}
