#pragma once
// The waits that tests shorten through the environment of the tool they
// start. The tool reads no other value of a test setting than one that cannot
// break it, whoever left the variable in an environment.

#include <chrono>

// The shortest wait that a test setting may ask for: a server, a peer or a
// loaded host may take that long to answer.
inline constexpr std::chrono::milliseconds oc_test_duration_floor{100};

// `standard`, or the milliseconds (decimal digits alone) of the environment
// variable `name` when they lie between oc_test_duration_floor and `standard`.
std::chrono::milliseconds oc_test_duration(const char* name, std::chrono::milliseconds standard);
