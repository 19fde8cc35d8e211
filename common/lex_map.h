#pragma once
// The option-value tree: configuration as text, a sequence of named entries in
// the order they were written. Keys match under cf_lex_key_eq; an entry keeps
// the spelling of its first insertion. References to entries stay valid while
// entries are added. An index by folded key makes lookups constant-time, so
// building a tree of n options costs O(n), not O(n^2).

#include "common/lex_value.h"

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ox {
class LexMap;
}

class cf_lex_map_t {
public:
    struct entry_t {
        std::string key;
        cf_lex_value_t value;
    };
    using entries_t = std::list<entry_t>;

    cf_lex_map_t() = default;
    // Copies rebuild the index over their own entries; moves keep it, as list
    // nodes and the keys in them do not move.
    cf_lex_map_t(const cf_lex_map_t& other);
    cf_lex_map_t& operator=(const cf_lex_map_t& other);
    cf_lex_map_t(cf_lex_map_t&&) noexcept = default;
    cf_lex_map_t& operator=(cf_lex_map_t&&) noexcept = default;
    // The tree that assign builds from the wire tree.
    explicit cf_lex_map_t(const ox::LexMap& wire);

    // Replaces the whole content with the wire tree. Options with equal keys
    // merge into the first: their lists concatenate, a later map replaces.
    void assign(const ox::LexMap& wire);
    // Appends every entry to *wire (which is not cleared first); a value with
    // both a list and a map is sent with its list only, nil with no data.
    void to_proto(ox::LexMap* wire) const;

    // The value of the first entry whose key matches, or null.
    cf_lex_value_t* find(std::string_view key);
    const cf_lex_value_t* find(std::string_view key) const;
    // The value of the first entry whose key matches; without one, appends a
    // nil entry spelled as key and returns its value. Never fails but bad_alloc.
    cf_lex_value_t& get(std::string_view key);
    // The keys of all entries, in order.
    std::vector<std::string> keys() const;

    // Add an entry at the end without looking for an existing key: the value's
    // list and map move in, or the tree is copied as the new value's map.
    void append(std::string key, cf_lex_value_t&& value);
    void append(std::string key, const cf_lex_map_t& map);

    void clear();
    void swap(cf_lex_map_t& other) noexcept;
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    // Entries may be changed through these, but not their keys.
    entries_t::iterator begin() { return entries_.begin(); }
    entries_t::iterator end() { return entries_.end(); }
    entries_t::const_iterator begin() const { return entries_.begin(); }
    entries_t::const_iterator end() const { return entries_.end(); }

    // Same entries in the same order: keys equal under cf_lex_key_eq, values
    // equal exactly (letter case of values counts).
    friend bool operator==(const cf_lex_map_t& a, const cf_lex_map_t& b);

private:
    // A key with its hash under cf_lex_key_eq, computed once: growing the
    // index and telling keys apart then take no folding.
    struct hashed_key_t {
        explicit hashed_key_t(std::string_view key);
        hashed_key_t(std::string_view key, std::size_t known_hash)
            : text(key)
            , hash(known_hash)
        {
        }
        std::string_view text;
        std::size_t hash;
    };
    struct key_hash {
        std::size_t operator()(const hashed_key_t& key) const noexcept { return key.hash; }
    };
    struct key_equal {
        bool operator()(const hashed_key_t& a, const hashed_key_t& b) const noexcept;
    };
    // The first entry of each folded key; views into the keys of entries_.
    using index_t = std::unordered_map<hashed_key_t, entry_t*, key_hash, key_equal>;

    cf_lex_value_t* find(const hashed_key_t& key);
    // Appends an entry, indexing it (its key hashed as `hash`) unless an
    // earlier entry holds its key.
    entry_t& push(entry_t&& entry, std::size_t hash);
    entry_t& push(entry_t&& entry);

    entries_t entries_;
    index_t index_;
};
