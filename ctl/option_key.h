#pragma once
// Option keys as the administrator types them: "Section.Option[.Tag.Option]",
// split into pieces by cf_lex_split_path.

#include <string_view>

// True when a typed piece names the option key `key`: equal ignoring case and
// "_". An empty piece names no key.
bool oc_piece_eq(std::string_view piece, std::string_view key);
