/*
 * Keeps option entries in insertion order in entries_ and finds them by folded key through index_,
 * which maps a hashed_key_t to a pointer into entries_. Every insertion goes through push, which
 * fills both. Copying rebuilds the index entry by entry rather than copying its pointers. assign
 * and to_proto convert from and to the ox::LexMap wire form.
 */
#include "common/lex_map.h"

#include "common/ascii.h"
#include "common/lex_key.h"
#include "lexmap.pb.h"

#include <algorithm>

cf_lex_map_t::cf_lex_map_t(const ox::LexMap& wire)
{
    assign(wire);
}

cf_lex_map_t::cf_lex_map_t(const cf_lex_map_t& other)
{
    for (const auto& entry : other.entries_)
        push(entry_t(entry));
}

cf_lex_map_t& cf_lex_map_t::operator=(const cf_lex_map_t& other)
{
    if (this != &other) {
        // Copy, then swap, so a throwing copy leaves this map unchanged.
        cf_lex_map_t copy(other);
        swap(copy);
    }
    return *this;
}

void cf_lex_map_t::clear()
{
    index_.clear();
    entries_.clear();
}

void cf_lex_map_t::swap(cf_lex_map_t& other) noexcept
{
    entries_.swap(other.entries_);
    index_.swap(other.index_);
}

cf_lex_map_t::hashed_key_t::hashed_key_t(std::string_view key)
    : text(key)
    , hash(14695981039346656037ull)
{
    // FNV-1a over the folded bytes, so keys equal under cf_lex_key_eq hash alike.
    for (char c : key) {
        if (c == '_')
            continue;
        hash ^= static_cast<unsigned char>(cf_ascii_lower(c));
        hash *= 1099511628211ull;
    }
}

bool cf_lex_map_t::key_equal::operator()(const hashed_key_t& a, const hashed_key_t& b) const noexcept
{
    // The stored hash is a cheap reject before the folded compare.
    return a.hash == b.hash && cf_lex_key_eq(a.text, b.text);
}

cf_lex_map_t::entry_t& cf_lex_map_t::push(entry_t&& entry, std::size_t hash)
{
    entry_t& added = entries_.emplace_back(std::move(entry));
    // try_emplace keeps the first entry under a key: a pushed duplicate is stored in entries_, but
    // find still returns the earlier one.
    index_.try_emplace(hashed_key_t(added.key, hash), &added);
    return added;
}

cf_lex_map_t::entry_t& cf_lex_map_t::push(entry_t&& entry)
{
    const std::size_t hash = hashed_key_t(entry.key).hash;
    return push(std::move(entry), hash);
}

void cf_lex_map_t::assign(const ox::LexMap& wire)
{
    clear();
    for (const auto& option : wire.option()) {
        // get merges wire options whose keys are equal under cf_lex_key_eq into one entry.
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
    // Entries are appended to wire, which is not cleared first.
    for (const auto& [key, value] : entries_) {
        auto* option = wire->add_option();
        option->set_key(key);
        // A value that has a list is written as a list only; the map branch runs only when there
        // is no list.
        if (const auto* list = value.list()) {
            auto* items = option->mutable_value();
            for (const auto& text : *list)
                items->add_item(text);
        } else if (const auto* map = value.map()) {
            map->to_proto(option->mutable_map());
        }
    }
}

cf_lex_value_t* cf_lex_map_t::find(const hashed_key_t& key)
{
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &it->second->value;
}

cf_lex_value_t* cf_lex_map_t::find(std::string_view key)
{
    return find(hashed_key_t(key));
}

const cf_lex_value_t* cf_lex_map_t::find(std::string_view key) const
{
    // The lookup does not modify the map, so the const overload reuses the non-const one.
    return const_cast<cf_lex_map_t*>(this)->find(key);
}

cf_lex_value_t& cf_lex_map_t::get(std::string_view key)
{
    const hashed_key_t hashed(key);
    // The key is hashed once, and that hash is passed to push for a new entry.
    if (auto* value = find(hashed))
        return *value;
    return push(entry_t {std::string(key), cf_lex_value_t()}, hashed.hash).value;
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
    push(entry_t {std::move(key), std::move(value)});
}

void cf_lex_map_t::append(std::string key, const cf_lex_map_t& map)
{
    push(entry_t {std::move(key), cf_lex_value_t(map)});
}

bool operator==(const cf_lex_map_t& a, const cf_lex_map_t& b)
{
    // The comparison depends on order, so the same entries in another order compare unequal; keys
    // compare folded.
    return std::equal(a.entries_.begin(), a.entries_.end(), b.entries_.begin(), b.entries_.end(),
        [](const cf_lex_map_t::entry_t& x, const cf_lex_map_t::entry_t& y) {
            return cf_lex_key_eq(x.key, y.key) && x.value == y.value;
        });
}
