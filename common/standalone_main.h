#pragma once

#include <string>

// The entry of an executable that only the daemon may start: answers --help
// and --version and otherwise says "Cannot run standalone" and exits 1.
// A command-line parse error propagates.
[[noreturn]] void cf_standalone_main(const std::string& name, const std::string& version, int argc, char** argv);
