/*
 * Maps each folded key of a keyed list to the positions of its elements, and each position back to
 * the position vector of its key, so that a lookup, an append or a swap-removal touches only one
 * or two vectors. The constructor reads every element's key once; afterwards the owner keeps the
 * index in step by calling append and erase in the same order as it changes the list.
 */
#include "vadodor/config/keyed_index.h"

#include <algorithm>

#include <google/protobuf/message.h>

#include "common/lex_key.h"
#include "vadodor/config/keyed_list.h"

cf_keyed_index_t::cf_keyed_index_t(const google::protobuf::Message& wrapper)
{
    const auto* items = wrapper.GetDescriptor()->field(0);
    const auto* tag = cf_tag_field(items->message_type());
    const auto* reflection = wrapper.GetReflection();
    const int size = reflection->FieldSize(wrapper, items);
    positions_.reserve(size);
    key_at_.reserve(size);
    for (int i = 0; i < size; ++i)
        append(cf_message_tag(reflection->GetRepeatedMessage(wrapper, items, i), tag));
}

const cf_keyed_index_t::positions_t* cf_keyed_index_t::find(std::string_view tag) const
{
    // Keys are folded by cf_lex_key_normalize; a vector emptied by erase counts as not found.
    const auto found = positions_.find(cf_lex_key_normalize(tag));
    return found == positions_.end() || found->second.empty() ? nullptr : &found->second;
}

cf_keyed_index_t::positions_t cf_keyed_index_t::positions(std::string_view tag) const
{
    const positions_t* found = find(tag);
    if (!found)
        return {};
    // Positions lose their order once erase moves the last element, so a sorted copy is returned.
    positions_t sorted = *found;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

int cf_keyed_index_t::first(std::string_view tag) const
{
    const positions_t* found = find(tag);
    // min_element finds the earliest position because the vector may be out of order; find never
    // returns an empty one.
    return found ? *std::min_element(found->begin(), found->end()) : -1;
}

void cf_keyed_index_t::append(std::string_view tag)
{
    // operator[] creates the vector for a new key; an unordered_map keeps its elements in place on
    // rehash, so the address stored in key_at_ stays valid.
    positions_t& positions = positions_[cf_lex_key_normalize(tag)];
    // The new element's position is the current count, since it goes at the end.
    positions.push_back(static_cast<int>(key_at_.size()));
    key_at_.push_back(&positions);
}

void cf_keyed_index_t::erase(int at)
{
    positions_t& removed = *key_at_[at];
    // Precondition: at is a recorded position, so the find succeeds.
    removed.erase(std::find(removed.begin(), removed.end(), at));
    const int last = static_cast<int>(key_at_.size()) - 1;
    if (at != last) {
        positions_t* moved = key_at_[last];
        *std::find(moved->begin(), moved->end(), last) = at;
        key_at_[at] = moved;
    }
    key_at_.pop_back();
}
