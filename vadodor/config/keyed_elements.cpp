/*
 * Finds or adds, and removes, the elements of one keyed list through protobuf reflection on its
 * wrapper message, keeping a cf_keyed_index_t in step with every change. The index is built on the
 * first lookup from the list as it stands, then updated by append and erase rather than rebuilt.
 * Meanwhile the list must change only through this object.
 */
#include "vadodor/config/keyed_elements.h"

#include <google/protobuf/message.h>

#include "vadodor/config/keyed_list.h"

using google::protobuf::Message;

cf_keyed_elements_t::cf_keyed_elements_t(Message& wrapper)
    : wrapper_(wrapper)
    , items_(wrapper.GetDescriptor()->field(0))
    , tag_(cf_tag_field(items_->message_type()))
{
}

cf_keyed_index_t& cf_keyed_elements_t::index()
{
    // Built on first use only, so a list that is opened but never searched is not indexed.
    if (!index_)
        index_.emplace(wrapper_);
    return *index_;
}

Message& cf_keyed_elements_t::element_for(const std::string& tag)
{
    const auto* reflection = wrapper_.GetReflection();
    // first returns -1 when no key matches, which falls through to adding an element.
    if (const int first = index().first(tag); first >= 0)
        return *reflection->MutableRepeatedMessage(&wrapper_, items_, first);
    Message* element = reflection->AddMessage(&wrapper_, items_);
    // Without a tag field the new element stays untagged, yet the index records it under the tag
    // asked for, so a second call with that tag finds it.
    if (tag_)
        element->GetReflection()->SetString(element, tag_, tag);
    // index_ is set here because index() ran in the condition above.
    index_->append(tag);
    return *element;
}

void cf_keyed_elements_t::remove(const std::string& tag)
{
    const auto* reflection = wrapper_.GetReflection();
    // As a walk from the front would: the first match goes, the last element
    // takes its place and is looked at next.
    for (int at = index().first(tag); at >= 0; at = index_->first(tag)) {
        const int last = reflection->FieldSize(wrapper_, items_) - 1;
        if (at != last)
            reflection->SwapElements(&wrapper_, items_, at, last);
        reflection->RemoveLast(&wrapper_, items_);
        // erase mirrors the swap in the index, so the next first() sees the list as it now stands.
        index_->erase(at);
    }
}
