#pragma once
// A fixture for builder steps: a Root configuration whose directories lie in a
// temporary tree, the pass's journal, and a compact form of journal entries.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log.pb.h"
#include "root_config.pb.h"
#include "tests/config/root_tree.h"
#include "vadodor/config/config_builder.h"
#include "vadodor/config/journal.h"

namespace ox {
class RuleSet;
}

// Each rule of the set in the printer's canonical text, one per rule.
std::vector<std::string> rule_texts(const ox::RuleSet& rules);

// A log target of the type; Syslog gets the facility, File a path.
ox::Log log_of(ox::Log::LogType type, ox::Log::LogFacility facility = ox::Log::DAEMON);

class builder_test_t : public testing::Test
{
protected:
    builder_test_t() { tree_.fill(root_); }

    // Completes Root as the build pass does (not daemonized) and gives a builder
    // over it; tests change root_ before.
    cf_config_builder_t builder()
    {
        cf_config_builder_t::build_staging(&root_, false, journal_);
        return {root_, journal_};
    }

    // The entry of a full option name as "<kind> <value> -> <replacement>
    // [<lower>, <upper>]" (absent parts as "-"), or "none".
    std::string entry(const std::string& name) const;

    root_tree_t tree_;
    ox::RootConfig root_;
    cf_journal_t journal_;
};
