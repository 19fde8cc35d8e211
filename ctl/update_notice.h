#pragma once
// The update-available notice shown to an interactive user before a command.

#include <chrono>
#include <string>

// Asks the daemon whether version notification is on and the current version
// outdated, and then prints the box on standard error. Does nothing unless
// standard output and standard error are terminals; never fails, and gives up
// after `limit` so that a daemon that does not answer cannot hold the command.
void oc_check_new_version(std::chrono::milliseconds limit = std::chrono::seconds(2));

// The box of asterisks: "Update available <version without its last part>" and
// "See <news_url> to update", centred, each line ending with a line break.
std::string oc_update_box(const std::string& version, const std::string& news_url);
