#pragma once
// The commands' normal output: lines logged at Info or Notice, which the
// tool's log prints on standard output as they are.

#include <string>

#include "common/log.h"

inline void oc_info_line(const std::string& line)
{
    if (cf_log_t::level_ <= cf_log_t::Info)
        cf_log(cf_log_t::Info, line);
}

inline void oc_notice_line(const std::string& line)
{
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, line);
}
