#pragma once
// Helpers of the configuration-set tests: sets and trees written as INI text.

#include <optional>
#include <string>

#include "common/lex_map.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/journal.h"

// The option tree of an INI text.
cf_lex_map_t ini_tree(const std::string& text);

// The set that the INI text gives, journalled into `journal`.
cf_config_set_ptr ini_set(const std::string& text, cf_journal_t& journal);

// The kind of the journal's entry of that full name, or none.
std::optional<cf_journal_kind_t> entry_kind(const cf_journal_t& journal, const std::string& name);
