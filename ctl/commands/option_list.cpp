#include "ctl/commands/option_list.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

#include "common/lex_key.h"
#include "common/lex_map.h"
#include "common/lex_quote.h"
#include "common/secret_field.h"
#include "ctl/locale.h"
#include "ctl/option_key.h"
#include "ctl/secret_option.h"

namespace {

void flatten(const cf_lex_map_t& tree, const std::string& prefix, oc_option_list_t& options)
{
    for (const auto& entry : tree) {
        std::string path = prefix + oc_from_utf(entry.key);
        if (const auto* list = entry.value.list()) {
            if (list->empty())
                options.emplace_back(path, "");
            for (const std::string& item : *list)
                options.emplace_back(path, oc_from_utf(item));
        }
        if (const auto* map = entry.value.map())
            flatten(*map, path + ".", options);
    }
}

bool begins_with(const std::vector<std::string>& path, const std::vector<std::string>& query)
{
    if (query.size() > path.size())
        return false;
    for (std::size_t i = 0; i < query.size(); ++i)
        if (!oc_piece_eq(query[i], path[i]))
            return false;
    return true;
}

bool is_space(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

oc_option_list_t oc_flatten_options(const cf_lex_map_t& tree)
{
    oc_option_list_t options;
    flatten(tree, "", options);
    return options;
}

void oc_filter_options(oc_option_list_t& options, const std::string& query)
{
    if (query.empty())
        return;
    std::vector<std::string> pieces = cf_lex_split_path(query);
    auto unmatched = [&pieces](const auto& option) { return !begins_with(cf_lex_split_path(option.first), pieces); };
    options.erase(std::remove_if(options.begin(), options.end(), unmatched), options.end());
}

void oc_mask_secret_options(oc_option_list_t& options)
{
    for (auto& [path, value] : options)
        if (oc_is_secret_option(cf_lex_split_path(path)))
            value = cf_secret_mask;
}

std::vector<std::string> oc_ini_lines(const oc_option_list_t& options)
{
    static const std::regex option_path("(.+)\\.(\\w+)");
    std::vector<std::pair<std::string, std::string>> keys;
    std::vector<std::string> sections;
    for (const auto& option : options) {
        std::smatch match;
        if (!std::regex_match(option.first, match, option_path))
            throw std::runtime_error("Invalid option map from server");
        keys.emplace_back(match[1].str(), match[2].str());
        if (std::find(sections.begin(), sections.end(), keys.back().first) == sections.end())
            sections.push_back(keys.back().first);
    }
    std::vector<std::string> lines;
    for (const std::string& section : sections) {
        lines.push_back("[" + section + "]");
        for (std::size_t i = 0; i < options.size(); ++i)
            if (keys[i].first == section)
                lines.push_back(keys[i].second + " = " + oc_ini_quote(options[i].second));
        lines.push_back("");
    }
    return lines;
}

std::string oc_ini_quote(const std::string& value)
{
    if (value.empty())
        return value;
    bool quoted = is_space(value.front()) || is_space(value.back()) ||
                  value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
    return quoted ? cf_lex_quote(value) : value;
}
