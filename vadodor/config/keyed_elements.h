#pragma once
// The elements of one keyed list opened for a patch. Keys are found through an
// index built on first use, so that k changes to a list of n elements cost
// O(n + k), not O(n k): a list of 100,000 INI sub-sections loads in linear time.

#include <optional>
#include <string>

#include "vadodor/config/keyed_index.h"

namespace google::protobuf {
class FieldDescriptor;
class Message;
} // namespace google::protobuf

class cf_keyed_elements_t {
public:
    // Opens the wrapper (a MAPS field's sub-message), which must outlive this
    // and change only through it meanwhile.
    explicit cf_keyed_elements_t(google::protobuf::Message& wrapper);
    cf_keyed_elements_t(const cf_keyed_elements_t&) = delete;
    cf_keyed_elements_t& operator=(const cf_keyed_elements_t&) = delete;

    // The first element whose key matches the tag (ignoring ASCII case and
    // "_"), or a new one at the end tagged as written.
    google::protobuf::Message& element_for(const std::string& tag);
    // Removes every element whose key matches the tag: the last element takes
    // the place of a removed one and is examined in turn.
    void remove(const std::string& tag);

private:
    google::protobuf::Message& wrapper_;
    const google::protobuf::FieldDescriptor* items_;
    const google::protobuf::FieldDescriptor* tag_;
    std::optional<cf_keyed_index_t> index_;

    cf_keyed_index_t& index();
};
