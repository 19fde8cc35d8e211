#pragma once
// Which options of the option-value tree hold secrets, found through the
// configuration schemas, so that the tool can print "***" in their place.

#include <string>
#include <vector>

#include "common/lex_value.h"

// True when the option named by `pieces` (section, option, and for tagged
// options tag and option; keys compared ignoring case and "_") is a secret
// field, or lies inside one. Unknown names are no secret.
bool oc_is_secret_option(const std::vector<std::string>& pieces);

// A copy of `value`, the option at `pieces` ({} for a whole tree held as a
// map), with every text of a secret option inside it replaced by "***".
cf_lex_value_t oc_mask_secrets(const cf_lex_value_t& value, const std::vector<std::string>& pieces);

// True when the tool's own output may show secrets: it runs as root.
bool oc_shows_secrets();
