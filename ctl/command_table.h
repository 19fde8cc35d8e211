#pragma once
// The command words of the tool and how a typed word selects one.

#include <functional>
#include <string>
#include <utility>
#include <vector>

using oc_runner_t = std::function<void(int argc, char* const* argv)>;
using oc_command_table_t = std::vector<std::pair<std::string, oc_runner_t>>;

// The word without "_" and lower-cased byte by byte.
std::string oc_normalize_command(const std::string& word);

// True when both are equal ignoring "_" and case (no abbreviation).
bool oc_is_command(const std::string& word, const std::string& name);

// The 25 command words, normalised, in the order their matches are listed.
const oc_command_table_t& oc_command_table();

// The runner of the one word that the normalised `word` begins. Otherwise logs
// "<word>: Unknown command" or "<word>: Ambiguous command, matches: ..." and
// throws the bare EC_INVALID_ARGUMENT.
oc_runner_t oc_find_command(const std::string& word);
