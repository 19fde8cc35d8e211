#pragma once
// The positions of a keyed list's elements by key, built once from the list
// as it stands: a key is then found in constant time, not by a walk over the
// list. Keys compare as option names do (ASCII case and "_" ignored).

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace google::protobuf {
class Message;
}

class cf_keyed_index_t {
public:
    using positions_t = std::vector<int>;

    // Indexes every element of the wrapper (a MAPS field's sub-message) as it is now.
    explicit cf_keyed_index_t(const google::protobuf::Message& wrapper);
    cf_keyed_index_t(const cf_keyed_index_t&) = delete;
    cf_keyed_index_t& operator=(const cf_keyed_index_t&) = delete;

    // The positions of the elements whose key matches the tag, ascending;
    // empty when none does.
    positions_t positions(std::string_view tag) const;
    // The position of the first element whose key matches the tag, or -1.
    int first(std::string_view tag) const;

    // Records an element with the tag added at the end of the list.
    void append(std::string_view tag);
    // Records that the element at `at` was removed and the last element
    // moved into its place (nothing moved when `at` was the last).
    void erase(int at);

private:
    // The positions of the elements of each folded key (one, but for a list
    // that repeats a key), and of each position the positions of its key.
    std::unordered_map<std::string, positions_t> positions_;
    std::vector<positions_t*> key_at_;

    const positions_t* find(std::string_view tag) const;
};
