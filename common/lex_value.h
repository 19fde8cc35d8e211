#pragma once
// The value of one option-value tree entry: a list of texts, a nested tree,
// both or neither (nil). A value owns what it holds; copies are deep.

#include <memory>
#include <string>
#include <vector>

namespace ox {
class LexOption;
}

class cf_lex_map_t;

class cf_lex_value_t {
public:
    using list_t = std::vector<std::string>;

    // The nil value: neither list nor map.
    cf_lex_value_t();
    // A value holding a copy of the list and no map.
    explicit cf_lex_value_t(const list_t& list);
    // A value holding a copy of the tree as its map and no list.
    explicit cf_lex_value_t(const cf_lex_map_t& map);
    // A wire option's items as the list, or its nested tree as the map, or nil.
    explicit cf_lex_value_t(const ox::LexOption& option);

    cf_lex_value_t(const cf_lex_value_t& other);
    cf_lex_value_t(cf_lex_value_t&& other) noexcept;
    cf_lex_value_t& operator=(const cf_lex_value_t& other);
    cf_lex_value_t& operator=(cf_lex_value_t&& other) noexcept;
    ~cf_lex_value_t();

    // The list, or null when the value has none.
    list_t* list() { return list_.get(); }
    const list_t* list() const { return list_.get(); }
    // The nested tree, or null when the value has none.
    cf_lex_map_t* map() { return map_.get(); }
    const cf_lex_map_t* map() const { return map_.get(); }

    // The list, created empty first when the value has none.
    list_t& make_list();
    // The nested tree, created empty first when the value has none.
    cf_lex_map_t& make_map();

    // Lists equal byte for byte and maps equal as trees; absent matches only absent.
    friend bool operator==(const cf_lex_value_t& a, const cf_lex_value_t& b);

private:
    std::unique_ptr<list_t> list_;
    std::unique_ptr<cf_lex_map_t> map_;
};
