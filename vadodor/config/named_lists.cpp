#include "vadodor/config/named_lists.h"

#include "common/ascii.h"

bool cf_named_lists_t::resolve(const std::string& name, google::protobuf::Message& target)
{
    for (entry_t& entry : entries_) {
        if (!cf_ascii_iequals(entry.name, name))
            continue;
        if (!entry.list)
            entry.list = entry.build();
        // A list of another kind cannot stand in the condition: the name stays
        // for the component to report.
        if (entry.list->GetDescriptor() != target.GetDescriptor())
            return false;
        target.CopyFrom(*entry.list);
        return true;
    }
    return false;
}
