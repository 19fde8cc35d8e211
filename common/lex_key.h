#pragma once
// Option names: how two names compare, how a schema field name becomes an
// option name, and which names count as identifiers. Names compare with every
// '_' removed and ASCII letters folded to one case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True when a and b are one option name: equal after removing every '_' and
// folding ASCII case ("LogLevel", "log_level" and "LOG__LEVEL" are one name).
bool cf_lex_key_eq(std::string_view a, std::string_view b);

// Strict weak order of option names consistent with cf_lex_key_eq: bytes are
// compared by value after the same removal and folding; a prefix orders first.
bool cf_lex_key_less(std::string_view a, std::string_view b);

// The canonical form of a name: lower-cased with every '_' removed. Two names
// are equal under cf_lex_key_eq exactly when their canonical forms are equal.
std::string cf_lex_key_normalize(std::string_view key);

// The option name of a schema field name: the first character and every
// character after a dropped '_' raised ("v3_engine_id" gives "V3EngineId").
std::string cf_lex_camel_case(std::string_view field_name);

// True when text is non-empty and holds only ASCII letters, digits and '_'.
bool cf_lex_is_identifier(std::string_view text);

// One step along a dotted path ("Section.Option[.Tag.Option]"): its first
// name and, when a "." follows, what follows the run of dots. A leading or
// trailing dot gives an empty first or last name ("Root." gives "Root", then "").
struct cf_lex_path_step_t {
    std::string_view name;
    std::optional<std::string_view> rest;
};
cf_lex_path_step_t cf_lex_path_step(std::string_view path);

// The names of a dotted path, step by step.
std::vector<std::string> cf_lex_split_path(std::string_view path);
