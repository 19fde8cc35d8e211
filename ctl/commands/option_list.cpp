/*
 * Flattens the option tree the server sends into dotted paths and lays options out as INI text.
 * walk descends the tree depth first, builds each path in one shared buffer, and visits every
 * value item, or visits once with empty text for a value that has no items. oc_ini_layout_t::add
 * splits each visited path into a section and a key and numbers the sections in order of first
 * appearance. write later groups the pairs by section while keeping their order, and quotes values
 * that would not survive as a plain INI line.
 */
#include "ctl/commands/option_list.h"

#include <cctype>
#include <optional>
#include <regex>
#include <stdexcept>

#include "common/lex_key.h"
#include "common/lex_quote.h"
#include "common/secret_field.h"
#include "ctl/locale.h"
#include "ctl/option_key.h"

namespace {

using visit_t = std::function<void(const oc_option_t&)>;
using shown_t = std::function<bool(std::string_view)>;

// The pairs of `tree` below the path in `path`, which ends with the "." that
// joins the next key; `path` is left as it was given.
void walk(const oc_wire_lexmap_t& tree, std::string& path, const shown_t* shown, const visit_t& visit)
{
    // One path buffer serves every recursion level; each level cuts it back to its prefix before
    // each key and again on return.
    const std::size_t prefix = path.size();
    tree.for_each([&](const oc_wire_lexmap_t::option_t& option) {
        // The filter applies only to the top-level keys; subtrees are walked without a filter.
        if (shown && !(*shown)(option.key))
            return;
        path.resize(prefix);
        path += oc_from_utf(option.key);
        if (option.data == oc_wire_lexmap_t::option_t::data_t::value) {
            // A value with no items is still visited once with empty text, so it appears in the
            // output.
            if (option.for_each_item([&](std::string_view text) { visit({path, option.key, text}); }) == 0)
                visit({path, option.key, {}});
        } else if (option.data == oc_wire_lexmap_t::option_t::data_t::tree) {
            path += '.';
            walk(option.tree(), path, nullptr, visit);
        }
    });
    path.resize(prefix);
}

bool is_space(char c)
{
    // Cast to unsigned char because std::isspace is undefined for negative values other than EOF.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The key of an option's lines in the INI layout: the last piece of its path.
std::string ini_key(std::string_view utf_key)
{
    const std::string key = oc_from_utf(utf_key);
    const std::size_t dot = key.rfind('.');
    return dot == std::string::npos ? key : key.substr(dot + 1);
}

} // namespace

std::string oc_option_t::value() const
{
    return oc_from_utf(text);
}

void oc_walk_options(const oc_wire_lexmap_t& tree, const shown_t& shown, const visit_t& visit)
{
    std::string path;
    walk(tree, path, &shown, visit);
}

bool oc_path_begins_with(std::string_view path, const std::vector<std::string>& query)
{
    if (query.empty())
        return true;
    std::optional<std::string_view> rest = path;
    for (const std::string& piece : query) {
        // A path with fewer steps than the query does not match.
        if (!rest)
            return false;
        const cf_lex_path_step_t step = cf_lex_path_step(*rest);
        if (!oc_piece_eq(piece, step.name))
            return false;
        rest = step.rest;
    }
    return true;
}

void oc_ini_layout_t::add(const oc_option_t& option, bool secret)
{
    static const std::regex option_path("(.+)\\.(\\w+)");
    std::smatch match;
    // The greedy first group takes everything up to the last dot, so "Mail.Filter.Size" gives
    // section "Mail.Filter" and key "Size"; a last piece with any non-word character throws.
    if (!std::regex_match(option.path, match, option_path))
        throw std::runtime_error("Invalid option map from server");
    // Mostly the section of the pair before.
    int section = sections_.empty() ? -1 : pairs_.back().section;
    if (section < 0 || match[1].compare(*sections_[section]) != 0) {
        // sections_ holds pointers to the map's keys, which stay valid as the map grows.
        const auto [found, added] = numbers_.emplace(match[1].str(), static_cast<int>(sections_.size()));
        if (added)
            sections_.push_back(&found->first);
        section = found->second;
    }
    pairs_.push_back({option.key, option.text, section, secret});
}

void oc_ini_layout_t::write(const std::function<void(const std::string&)>& line) const
{
    // The pairs of each section in order, sections in the order of their first pair.
    std::vector<std::size_t> starts(sections_.size() + 1, 0);
    // A counting sort by section. With sections [0, 1, 0], the counts are [0, 2, 1] and the prefix
    // sums are [0, 2, 3], so the pairs come out first, third, second, keeping their order within
    // each section.
    for (const pair_t& pair : pairs_)
        ++starts[pair.section + 1];
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    std::vector<const pair_t*> ordered(pairs_.size());
    std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
    for (const pair_t& pair : pairs_)
        ordered[next[pair.section]++] = &pair;

    for (std::size_t section = 0; section < sections_.size(); ++section) {
        line("[" + *sections_[section] + "]");
        for (std::size_t i = starts[section]; i < starts[section + 1]; ++i) {
            const pair_t& pair = *ordered[i];
            const std::string value = oc_option_t{*sections_[section], pair.key, pair.text}.value();
            // Secret values print as cf_secret_mask instead of their text.
            line(ini_key(pair.key) + " = " + oc_ini_quote(pair.secret ? cf_secret_mask : value));
        }
        line("");
    }
}

std::string oc_ini_quote(const std::string& value)
{
    // An empty value stays empty rather than being quoted.
    if (value.empty())
        return value;
    // The explicit length keeps the NUL in the character set; a plain C-string literal would end
    // at it.
    bool quoted = is_space(value.front()) || is_space(value.back()) ||
                  value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    return quoted ? cf_lex_quote(value) : value;
}
