#pragma once

#include <string>

// Asks `question` on the terminal and returns the line typed, without its line
// break; with `echo` false the typing is not shown. Throws cf_proto_exception_t
// 60 when standard input is not a terminal, system_error EC_INTERRUPTED_BY_USER
// when the input ends, cf_system_error "tcgetattr"/"tcsetattr".
std::string oc_ask_user(const std::string& question, bool echo);
