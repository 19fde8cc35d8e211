#pragma once
// The option-value tree as the configuration show command prints it: a flat
// list of (path, value) pairs in the user's charset, paths joined with ".",
// walked straight from the tree as received, so that printing a large tree
// holds no copy of it, nor a string per printed line.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ctl/wire_lexmap.h"

// One pair of the flat list: the path in the user's charset, and the key of
// the option and the text of the value as received, which outlive the pair.
struct oc_option_t {
    const std::string& path;
    std::string_view key;
    // "" for an empty list.
    std::string_view text;

    // The value in the user's charset.
    std::string value() const;
};

// Calls `visit` for each pair, depth first in the tree's order: one pair per
// text of a list (one pair with an empty value for an empty list); nested
// trees extend the path; an option with neither adds nothing. Of the first
// level only the entries whose key `shown` accepts are walked.
void oc_walk_options(const oc_wire_lexmap_t& tree, const std::function<bool(std::string_view key)>& shown,
                     const std::function<void(const oc_option_t&)>& visit);

// True when the path begins with every piece of the query (split as
// cf_lex_split_path splits), compared ignoring case and "_"; true for no pieces.
bool oc_path_begins_with(std::string_view path, const std::vector<std::string>& query);

// The INI layout of the pairs added: per section (the path before its last
// "."), in the order in which the sections first appear, its header, then
// "Key = value" for each of its pairs in order, values quoted as oc_ini_quote
// does, and an empty line. Keeps for each pair where its key and value lie in
// the tree, not their text; the tree's bytes must outlive it.
class oc_ini_layout_t {
public:
    // Throws std::runtime_error "Invalid option map from server" when the path
    // has no "." or a last piece with a character outside the word class.
    void add(const oc_option_t& option, bool secret);
    // Calls `line` with each line of the layout, without its line feed.
    void write(const std::function<void(const std::string&)>& line) const;

private:
    struct pair_t {
        std::string_view key;
        std::string_view text;
        int section;
        bool secret;
    };
    // Not a vector: a vector's growth would briefly hold its pairs twice.
    std::deque<pair_t> pairs_;
    // The sections by name, numbered in the order of their first pair.
    std::unordered_map<std::string, int> numbers_;
    std::vector<const std::string*> sections_;
};

// The value as an INI file holds it: between double quotes, inner quotes
// doubled, when its first or last character is white space or it holds CR, LF
// or NUL; otherwise (and when empty) unchanged.
std::string oc_ini_quote(const std::string& value);
