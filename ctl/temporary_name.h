#pragma once
// Names for the tool's temporary files beside a scanned file.

#include <functional>
#include <string>

// Draws names "%%%%-%%%%-%%%%-%%%%" (each "%" a random lowercase hexadecimal
// digit) into `name` and calls `claim` with each, drawing again while the
// name exists already (`claim` false with errno EEXIST), 17 times at most.
// Returns what the last claim returned, errno as that claim left it.
bool oc_claim_temporary_name(std::string& name, const std::function<bool(const std::string& name)>& claim);
