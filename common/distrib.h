#pragma once
// Which Linux distribution the daemon runs on.

#include <string>

#include "distrib.pb.h"

// The distribution, from "lsb_release -s -i" (Fedora by /etc/fedora-release
// when that fails, else Unknown). Runs the command at most once per process
// and returns the same value ever after; never throws.
ox::DistribId cf_distrib_id();

// Starts that command in the background, so that the first cf_distrib_id finds
// its answer ready or nearly so; the daemon calls it first thing at start-up.
// Does nothing once the identifier is known or the command is running.
void cf_distrib_prefetch() noexcept;

// The product version of the system: always empty on Linux.
std::string cf_distrib_version();
