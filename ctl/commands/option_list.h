#pragma once
// The option-value tree as the configuration show command prints it: a flat
// list of (path, value) pairs in the user's charset, paths joined with ".".

#include <string>
#include <utility>
#include <vector>

class cf_lex_map_t;

using oc_option_list_t = std::vector<std::pair<std::string, std::string>>;

// Depth first in the tree's order: one pair per text of a list (one pair with
// an empty value for an empty list); nested trees extend the path; an option
// with neither adds nothing.
oc_option_list_t oc_flatten_options(const cf_lex_map_t& tree);

// Keeps the pairs whose path begins with every piece of `query`, compared
// ignoring case and "_"; an empty query keeps all.
void oc_filter_options(oc_option_list_t& options, const std::string& query);

// Replaces the value of every secret option by "***".
void oc_mask_secret_options(oc_option_list_t& options);

// The list in INI layout: per section (the path before its last ".") its
// header, "Key = value" lines with values quoted as oc_ini_quote does, and an
// empty line. Throws std::runtime_error "Invalid option map from server" when
// a path has no "." or a last piece with a character outside the word class.
std::vector<std::string> oc_ini_lines(const oc_option_list_t& options);

// The value as an INI file holds it: between double quotes, inner quotes
// doubled, when its first or last character is white space or it holds CR, LF
// or NUL; otherwise (and when empty) unchanged.
std::string oc_ini_quote(const std::string& value);
