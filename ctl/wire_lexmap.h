#pragma once
// An option-value tree (ox::LexMap) read where it lies in the bytes received.
// Parsed into protobuf objects a large answer takes about twelve times its
// size; this view reads the same tree from the bytes, by protobuf's rules (a
// tree sent in several pieces is one tree, the last key of an option holds,
// the last member of its value-or-tree choice holds and merges its pieces),
// and holds nothing of its own, however many pieces there are. The bytes
// must outlive it.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The serialized pieces of one message that protobuf merges into one: every
// length-delimited field numbered `number` among the serialized `fields`.
struct oc_wire_pieces_t {
    std::string_view fields;
    std::uint32_t number = 0;
};

class oc_wire_lexmap_t {
public:
    struct option_t {
        enum class data_t { none, value, tree };

        // The option's key (UTF-8) as its last key field spells it.
        std::string_view key;
        data_t data = data_t::none;
        // The pieces of its value list or of its nested tree: the option's
        // fields from the member's last run on.
        oc_wire_pieces_t pieces;

        // Calls `item` with each text (UTF-8) of the value list, in order;
        // returns how many there were (none unless data is value).
        std::size_t for_each_item(const std::function<void(std::string_view)>& item) const;
        // The nested tree; empty unless data is tree.
        oc_wire_lexmap_t tree() const;
    };

    // The empty tree.
    oc_wire_lexmap_t() = default;

    // The tree of `pieces`, serialized LexMaps nested `depth` messages deep in
    // their frame; none where protobuf would refuse them (malformed, nested
    // too deep, an option without key).
    static std::optional<oc_wire_lexmap_t> read(oc_wire_pieces_t pieces, int depth);

    // Calls `option` with each option of the tree, in order.
    void for_each(const std::function<void(const option_t&)>& option) const;

    // Puts the options of `more` after this tree's, as protobuf merges two trees.
    void append(const oc_wire_lexmap_t& more);

    // The same tree read from a copy of its pieces kept in `store`, for a
    // tree kept past the frame it came in.
    oc_wire_lexmap_t copied_to(std::deque<std::string>& store) const;

private:
    explicit oc_wire_lexmap_t(oc_wire_pieces_t pieces) : runs_{pieces} {}

    // One, but for trees appended to each other.
    std::vector<oc_wire_pieces_t> runs_;
};
