#include "tests/config/builder_test_util.h"

std::string builder_test_t::entry(const std::string& name) const
{
    const auto found = journal_.entries().find(name);
    if (found == journal_.entries().end())
        return "none";
    const cf_journal_entry_t& e = found->second;
    auto text = [](const std::optional<std::string>& part) { return part ? *part : "-"; };
    return std::to_string(static_cast<int>(e.kind)) + " " + text(e.value) + " -> " +
           text(e.replacement) + " [" + text(e.lower_limit) + ", " + text(e.upper_limit) + "]";
}

ox::Log log_of(ox::Log::LogType type, ox::Log::LogFacility facility)
{
    ox::Log log;
    log.set_type(type);
    if (type == ox::Log::SYSLOG)
        log.set_facility(facility);
    if (type == ox::Log::FILE)
        log.set_path("/var/log/orvex.log");
    return log;
}
