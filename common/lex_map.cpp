#include "common/lex_map.h"

#include "common/lex_key.h"
#include "lexmap.pb.h"

#include <algorithm>

cf_lex_map_t::cf_lex_map_t(const ox::LexMap& wire)
{
    assign(wire);
}

void cf_lex_map_t::assign(const ox::LexMap& wire)
{
    clear();
    for (const auto& option : wire.option()) {
        cf_lex_value_t& value = get(option.key());
        if (option.has_value()) {
            auto& list = value.make_list();
            list.insert(list.end(), option.value().item().begin(), option.value().item().end());
        }
        if (option.has_map())
            value.make_map().assign(option.map());
    }
}

void cf_lex_map_t::to_proto(ox::LexMap* wire) const
{
    for (const auto& [key, value] : entries_) {
        auto* option = wire->add_option();
        option->set_key(key);
        if (const auto* list = value.list()) {
            auto* items = option->mutable_value();
            for (const auto& text : *list)
                items->add_item(text);
        } else if (const auto* map = value.map()) {
            map->to_proto(option->mutable_map());
        }
    }
}

cf_lex_value_t* cf_lex_map_t::find(std::string_view key)
{
    auto it = std::find_if(entries_.begin(), entries_.end(),
        [key](const entry_t& entry) { return cf_lex_key_eq(entry.key, key); });
    return it == entries_.end() ? nullptr : &it->value;
}

const cf_lex_value_t* cf_lex_map_t::find(std::string_view key) const
{
    return const_cast<cf_lex_map_t*>(this)->find(key);
}

cf_lex_value_t& cf_lex_map_t::get(std::string_view key)
{
    if (auto* value = find(key))
        return *value;
    return entries_.emplace_back(entry_t {std::string(key), cf_lex_value_t()}).value;
}

std::vector<std::string> cf_lex_map_t::keys() const
{
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_)
        result.push_back(entry.key);
    return result;
}

void cf_lex_map_t::append(std::string key, cf_lex_value_t&& value)
{
    entries_.push_back(entry_t {std::move(key), std::move(value)});
}

void cf_lex_map_t::append(std::string key, const cf_lex_map_t& map)
{
    entries_.push_back(entry_t {std::move(key), cf_lex_value_t(map)});
}

bool operator==(const cf_lex_map_t& a, const cf_lex_map_t& b)
{
    return std::equal(a.entries_.begin(), a.entries_.end(), b.entries_.begin(), b.entries_.end(),
        [](const cf_lex_map_t::entry_t& x, const cf_lex_map_t::entry_t& y) {
            return cf_lex_key_eq(x.key, y.key) && x.value == y.value;
        });
}
