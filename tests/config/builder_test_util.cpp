/*
 * Helpers for the builder tests. entry() renders a journal entry as one comparable string,
 * log_of() builds Log targets, and rule_texts() prints rules one at a time.
 */
#include "tests/config/builder_test_util.h"

#include "common/rule_print.h"
#include "rules.pb.h"

std::string builder_test_t::entry(const std::string& name) const
{
    const auto found = journal_.entries().find(name);
    if (found == journal_.entries().end())
        return "none";
    const cf_journal_entry_t& e = found->second;
    // A missing optional part prints as "-", so an entry without limits ends in "[-, -]".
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

std::vector<std::string> rule_texts(const ox::RuleSet& rules)
{
    std::vector<std::string> lines;
    for (const ox::Rule& rule : rules.rule()) {
        ox::RuleSet one;
        *one.add_rule() = rule;
        // Each rule is printed from a one-rule set, and only the first lex line is kept.
        lines.push_back(cf_to_lex(one).front());
    }
    return lines;
}
