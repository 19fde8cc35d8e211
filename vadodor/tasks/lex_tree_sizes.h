#pragma once
// The serialized sizes of an option tree's entries, kept without their values:
// what the tree narrowed by a dotted path weighs on the wire, known without
// building it, so that a reply that will be refused for its size need not be
// built to learn so.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ox {
class LexMap;
}

class cf_lex_tree_sizes_t {
public:
    // The sizes of `tree` as cf_lex_map_t::to_proto sends it.
    explicit cf_lex_tree_sizes_t(const ox::LexMap& tree);

    // The serialized size of the tree that cf_copy_lex_map appends for
    // `section`: the whole tree without one, else only what the path names.
    std::size_t size(const std::optional<std::string>& section) const;

private:
    struct entry_t {
        std::string key;
        // The serialized size of the whole entry.
        std::size_t size;
        // The sizes of the entry's map, when it is sent with one.
        std::unique_ptr<cf_lex_tree_sizes_t> map;
    };

    std::size_t narrowed_size(std::string_view path) const;

    std::vector<entry_t> entries_;
    std::size_t size_;
};

// The bytes that a length-delimited field numbered `number` takes when its
// content takes `size`: its tag, its length and the content.
std::size_t cf_delimited_field_size(int number, std::size_t size);
