#pragma once
// Option keys as the administrator types them: "Section.Option[.Tag.Option]".

#include <string>
#include <string_view>
#include <vector>

// The key's pieces split at "."; a run of dots is one separator, and a leading
// or trailing dot leaves an empty first or last piece ("Root." gives "Root", "").
std::vector<std::string> oc_split_key(const std::string& key);

// True when a typed piece names the option key `key`: equal ignoring case and
// "_". An empty piece names no key.
bool oc_piece_eq(std::string_view piece, std::string_view key);
