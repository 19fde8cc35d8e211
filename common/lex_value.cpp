/*
 * Implements the value type with two optional owning pointers, one for the list and one for the
 * map; copying duplicates each through deep_copy, moving hands the pointers over, and equality
 * compares what each pointer holds.
 */
#include "common/lex_value.h"

#include "common/lex_map.h"
#include "lexmap.pb.h"

namespace {

template <typename T> std::unique_ptr<T> deep_copy(const std::unique_ptr<T>& source)
{
    return source ? std::make_unique<T>(*source) : nullptr;
}

template <typename T>
bool same_or_both_absent(const std::unique_ptr<T>& a, const std::unique_ptr<T>& b)
{
    // True when both hold equal objects or both are null; one null against one set gives false.
    return a && b ? *a == *b : !a && !b;
}

} // namespace

cf_lex_value_t::cf_lex_value_t() = default;

cf_lex_value_t::cf_lex_value_t(const list_t& list)
    : list_(std::make_unique<list_t>(list))
{
}

cf_lex_value_t::cf_lex_value_t(const cf_lex_map_t& map)
    : map_(std::make_unique<cf_lex_map_t>(map))
{
}

// A wire option with neither value nor map leaves both pointers null, the nil value; value is
// checked first, so an option with both yields only the list.
cf_lex_value_t::cf_lex_value_t(const ox::LexOption& option)
{
    if (option.has_value()) {
        const auto& items = option.value().item();
        list_ = std::make_unique<list_t>(items.begin(), items.end());
    } else if (option.has_map()) {
        map_ = std::make_unique<cf_lex_map_t>(option.map());
    }
}

cf_lex_value_t::cf_lex_value_t(const cf_lex_value_t& other)
    : list_(deep_copy(other.list_))
    , map_(deep_copy(other.map_))
{
}

cf_lex_value_t::cf_lex_value_t(cf_lex_value_t&& other) noexcept = default;

cf_lex_value_t& cf_lex_value_t::operator=(const cf_lex_value_t& other)
{
    if (this != &other) {
        // Copy both first, so that assigning a value from inside its own tree is safe.
        auto list = deep_copy(other.list_);
        auto map = deep_copy(other.map_);
        list_ = std::move(list);
        map_ = std::move(map);
    }
    return *this;
}

cf_lex_value_t& cf_lex_value_t::operator=(cf_lex_value_t&& other) noexcept = default;

cf_lex_value_t::~cf_lex_value_t() = default;

cf_lex_value_t::list_t& cf_lex_value_t::make_list()
{
    // Creates the list only when absent, so an existing list is returned as it is and never
    // cleared.
    if (!list_)
        list_ = std::make_unique<list_t>();
    return *list_;
}

cf_lex_map_t& cf_lex_value_t::make_map()
{
    if (!map_)
        map_ = std::make_unique<cf_lex_map_t>();
    return *map_;
}

bool operator==(const cf_lex_value_t& a, const cf_lex_value_t& b)
{
    return same_or_both_absent(a.list_, b.list_) && same_or_both_absent(a.map_, b.map_);
}
