#pragma once
// The elements of one keyed list opened for a patch. Keys are found through an
// index built on first use, so that k changes to a list of n elements cost
// O(n + k), not O(n k): a list of 100,000 INI sub-sections loads in linear time.

#include <string>
#include <unordered_map>
#include <vector>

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
    using positions_t = std::vector<int>;

    google::protobuf::Message& wrapper_;
    const google::protobuf::FieldDescriptor* items_;
    const google::protobuf::FieldDescriptor* tag_;
    bool indexed_ = false;
    // The positions of the elements of each folded key (one, but for a list
    // that repeats a key), and of each position the positions of its key.
    std::unordered_map<std::string, positions_t> positions_;
    std::vector<positions_t*> key_at_;

    void build_index();
    void index(std::string key, int at);
};
