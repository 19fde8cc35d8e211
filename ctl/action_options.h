#pragma once
// The action options of the scan commands: what the file checker does with
// each class of threat, validated into an fc::ActionSet.

#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include "action.pb.h"

namespace fc {
class ActionSet;
}

namespace ox {
// Reads one action word ("Cure", "Quarantine", "Delete", "Report", "Ignore",
// any case); anything else is the option library's invalid_option_value.
void validate(boost::any& value, const std::vector<std::string>& words, FileAction*, int);
} // namespace ox

// Adds OnKnownVirus, OnIncurable, OnSuspicious, OnAdware, OnDialers, OnJokes,
// OnRiskware and OnHacktools, each defaulting to "not given" (shown as REPORT).
void oc_add_action_options(boost::program_options::options_description& options);

// The action set of the parsed options, every field set (REPORT where not
// given). Throws std::invalid_argument for an action the option does not allow;
// warns about options that cannot take effect.
fc::ActionSet oc_get_action_set(const boost::program_options::variables_map& values);

// True when the set has the file checker change files: some action other
// than REPORT.
bool oc_changes_files(const fc::ActionSet& actions);
