#include "vadodor/config/keyed_elements.h"

#include <algorithm>

#include <google/protobuf/message.h>

#include "common/lex_key.h"
#include "vadodor/config/keyed_list.h"

using google::protobuf::Message;

cf_keyed_elements_t::cf_keyed_elements_t(Message& wrapper)
    : wrapper_(wrapper)
    , items_(wrapper.GetDescriptor()->field(0))
    , tag_(cf_tag_field(items_->message_type()))
{
}

void cf_keyed_elements_t::build_index()
{
    indexed_ = true;
    const auto* reflection = wrapper_.GetReflection();
    const int size = reflection->FieldSize(wrapper_, items_);
    positions_.reserve(size);
    key_at_.reserve(size);
    for (int i = 0; i < size; ++i)
        index(cf_lex_key_normalize(cf_message_tag(reflection->GetRepeatedMessage(wrapper_, items_, i), tag_)), i);
}

void cf_keyed_elements_t::index(std::string key, int at)
{
    positions_t& positions = positions_[std::move(key)];
    positions.push_back(at);
    key_at_.push_back(&positions);
}

Message& cf_keyed_elements_t::element_for(const std::string& tag)
{
    if (!indexed_)
        build_index();
    const auto* reflection = wrapper_.GetReflection();
    std::string key = cf_lex_key_normalize(tag);
    if (const auto found = positions_.find(key); found != positions_.end() && !found->second.empty()) {
        const int first = *std::min_element(found->second.begin(), found->second.end());
        return *reflection->MutableRepeatedMessage(&wrapper_, items_, first);
    }
    Message* element = reflection->AddMessage(&wrapper_, items_);
    if (tag_)
        element->GetReflection()->SetString(element, tag_, tag);
    index(std::move(key), static_cast<int>(key_at_.size()));
    return *element;
}

void cf_keyed_elements_t::remove(const std::string& tag)
{
    if (!indexed_)
        build_index();
    const auto found = positions_.find(cf_lex_key_normalize(tag));
    if (found == positions_.end())
        return;
    positions_t& removed = found->second;
    const auto* reflection = wrapper_.GetReflection();
    // As a walk from the front would: the first match goes, the last element
    // takes its place and is looked at next.
    while (!removed.empty()) {
        const auto first = std::min_element(removed.begin(), removed.end());
        const int at = *first;
        const int last = static_cast<int>(key_at_.size()) - 1;
        if (at != last) {
            reflection->SwapElements(&wrapper_, items_, at, last);
            positions_t* moved = key_at_[last];
            *std::find(moved->begin(), moved->end(), last) = at;
            key_at_[at] = moved;
        }
        removed.erase(first);
        reflection->RemoveLast(&wrapper_, items_);
        key_at_.pop_back();
    }
    positions_.erase(found);
}
