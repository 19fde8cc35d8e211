#pragma once
// Keyed sub-sections (SMB shares, ClamD endpoints) take every option that
// they leave unset from their section.

namespace google::protobuf {
class Message;
}

// Every singular field of `item` that is unset, and that `section` has set
// under the same name and type, becomes a copy of the section's value.
void cf_inherit_unset_fields(google::protobuf::Message& item,
                             const google::protobuf::Message& section);
