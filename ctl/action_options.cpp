/*
 * Defines the per-threat action options from one table that pairs each option name with its
 * ActionSet setter and getter, so adding, reading and checking options all walk the same list.
 * Action words are parsed by validate through the enum's lexical names. The IGNORE default marks
 * an option that was not given, and oc_get_action_set turns it into REPORT after checking that
 * CURE appears only for OnKnownVirus. oc_changes_files then walks the table over a finished set.
 */
#include "ctl/action_options.h"

#include <stdexcept>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "common/enum_lex.h"
#include "common/log.h"
#include "fcheck_client_ipc.pb.h"

namespace po = boost::program_options;

namespace {

using setter_t = void (fc::ActionSet::*)(ox::FileAction);
using getter_t = ox::FileAction (fc::ActionSet::*)() const;

// One row of the table: the member-function pointers let a single loop set or read the ActionSet
// field of any option.
struct action_option_t {
    const char* name;
    setter_t setter;
    getter_t getter;
};

// In help order; OnKnownVirus alone may cure.
const action_option_t action_options[] = {
    {"OnKnownVirus", &fc::ActionSet::set_on_known_virus, &fc::ActionSet::on_known_virus},
    {"OnIncurable", &fc::ActionSet::set_on_incurable, &fc::ActionSet::on_incurable},
    {"OnSuspicious", &fc::ActionSet::set_on_suspicious, &fc::ActionSet::on_suspicious},
    {"OnAdware", &fc::ActionSet::set_on_adware, &fc::ActionSet::on_adware},
    {"OnDialers", &fc::ActionSet::set_on_dialers, &fc::ActionSet::on_dialers},
    {"OnJokes", &fc::ActionSet::set_on_jokes, &fc::ActionSet::on_jokes},
    {"OnRiskware", &fc::ActionSet::set_on_riskware, &fc::ActionSet::on_riskware},
    {"OnHacktools", &fc::ActionSet::set_on_hacktools, &fc::ActionSet::on_hacktools},
};

// IGNORE and any other value fall to the default branch and are refused. Callers only pass values
// that were actually given.
bool allowed(const std::string& name, ox::FileAction action)
{
    switch (action) {
        case ox::FILE_ACTION_REPORT:
        case ox::FILE_ACTION_QUARANTINE:
        case ox::FILE_ACTION_DELETE: return true;
        case ox::FILE_ACTION_CURE: return name == "OnKnownVirus";
        default: return false;
    }
}

void warn(const std::string& text)
{
    if (cf_log_t::level_ <= cf_log_t::Warning)
        cf_log(cf_log_t::Warning, text);
}

} // namespace

void ox::validate(boost::any& value, const std::vector<std::string>& words, FileAction*, int)
{
    // A second occurrence of the same option throws here, before its word is read.
    po::validators::check_first_occurrence(value);
    const std::string& word = po::validators::get_single_string(words);
    const auto* found = cf_enum_find_lex(*FileAction_descriptor(), word);
    if (!found)
        throw po::invalid_option_value(word);
    // The enum number found for the word is stored, so later .as<ox::FileAction>() calls read it
    // back directly.
    value = static_cast<FileAction>(found->number());
}

void oc_add_action_options(po::options_description& options)
{
    for (const auto& option : action_options) {
        std::string help = std::string(option.name) == "OnKnownVirus" ? "action REPORT, CURE, QUARANTINE, DELETE"
                                                                        : "action REPORT, QUARANTINE, DELETE";
        // The stored default is IGNORE, but its textual form is REPORT. Help therefore shows
        // REPORT, while the code can still tell that the option was not given.
        options.add_options()(option.name, po::value<ox::FileAction>()->default_value(ox::FILE_ACTION_IGNORE, "REPORT"),
                              help.c_str());
    }
}

fc::ActionSet oc_get_action_set(const po::variables_map& values)
{
    fc::ActionSet actions;
    for (const auto& option : action_options) {
        auto action = values[option.name].as<ox::FileAction>();
        // An explicit "Ignore" equals the default, so it is read as not given and becomes REPORT.
        bool given = action != ox::FILE_ACTION_IGNORE;
        // For example, "--OnAdware Cure" throws "the value CURE for option '--OnAdware' is
        // invalid".
        if (given && !allowed(option.name, action))
            throw std::invalid_argument("the value " + boost::to_upper_copy(cf_enum_lex(action)) + " for option '--" +
                                        option.name + "' is invalid");
        (actions.*option.setter)(given ? action : ox::FILE_ACTION_REPORT);
    }
    // HeuristicAnalysis may be missing from a command's options, so count() guards the lookup; a
    // missing option counts as off.
    bool heuristics = values.count("HeuristicAnalysis") && values["HeuristicAnalysis"].as<bool>();
    if (values["OnSuspicious"].as<ox::FileAction>() != ox::FILE_ACTION_IGNORE && !heuristics)
        warn("the option '--OnSuspicious' is useless because '--HeuristicAnalysis' is OFF");
    // Reads the finished set rather than the raw option, so an OnKnownVirus that was not given
    // counts as not CURE.
    if (values["OnIncurable"].as<ox::FileAction>() != ox::FILE_ACTION_IGNORE &&
        actions.on_known_virus() != ox::FILE_ACTION_CURE)
        warn("the option '--OnIncurable' is useless because '--OnKnownVirus' is not CURE");
    return actions;
}

bool oc_changes_files(const fc::ActionSet& actions)
{
    // For a set built by oc_get_action_set, this is true only when some field holds QUARANTINE,
    // DELETE or CURE.
    for (const auto& option : action_options)
        if ((actions.*option.getter)() != ox::FILE_ACTION_REPORT)
            return true;
    return false;
}
