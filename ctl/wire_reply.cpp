#include "ctl/wire_reply.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ctl/wire_fields.h"

bool oc_read_tree_reply(std::string_view payload, std::span<const std::uint32_t> numbers,
                        std::span<oc_wire_lexmap_t> trees, google::protobuf::MessageLite& reply)
{
    std::vector<oc_wire_pieces_t> pieces(numbers.size());
    std::string others;
    oc_wire_fields_t fields(payload, 0);
    oc_wire_fields_t::field_t field;
    while (fields.next(field)) {
        const auto tree = std::find(numbers.begin(), numbers.end(), field.number);
        // A tree's number with another wire type is an unknown field to protobuf.
        if (tree != numbers.end() && field.wire == oc_wire_fields_t::delimited)
            pieces[tree - numbers.begin()].push_back(field.content);
        else
            others.append(field.bytes);
    }
    if (fields.failed())
        return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A tree sent more than once is merged into one, as protobuf merges it.
        std::optional<oc_wire_lexmap_t> tree = oc_wire_lexmap_t::read(std::move(pieces[i]), 1);
        if (!tree)
            return false;
        trees[i] = std::move(*tree);
    }
    return reply.ParseFromString(others);
}
