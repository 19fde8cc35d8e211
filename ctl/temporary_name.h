#pragma once
// Names for the tool's temporary files beside a scanned file: hidden, naming
// the file that they stand for and the tool's cure, so that what a killed
// cure leaves behind can be found and settled.

#include <functional>
#include <string>

// Draws names ".<name>.orvex-cure.XXXXXX" (`name` cut to what a file name
// holds, each "X" a random letter or digit) into `temporary` and calls
// `claim` with each, drawing again while the name exists already (`claim`
// false with errno EEXIST), 17 times at most. Returns what the last claim
// returned, errno as that claim left it.
bool oc_claim_temporary_name(const std::string& name, std::string& temporary,
                             const std::function<bool(const std::string& name)>& claim);
