#pragma once
// A configuration file as the administrator of a busy host keeps it: all 26
// sections with every option written out, comments above sections and options,
// and keyed sub-sections (ClamD endpoints, SMBWarden shares, LookupD servers)
// to fill the file to the wanted length. Every section and option name is
// unique, so that Boost.PropertyTree reads it too, and no component starts.

#include <cstddef>
#include <string>

// Makes the run, lib, cache and temp directories under `top` (which must exist)
// and returns a text of at least `lines` lines whose Root section names them
// (the daemon's sockets go into the run directory).
// Throws std::runtime_error naming the first error when the sample does not
// build without errors.
std::string make_ini_sample(const std::string& top, std::size_t lines);
