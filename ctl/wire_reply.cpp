#include "ctl/wire_reply.h"

#include <algorithm>
#include <string>

#include "ctl/wire_fields.h"

bool oc_read_tree_reply(std::string_view payload, std::span<const std::uint32_t> numbers,
                        std::span<oc_wire_lexmap_t> trees, google::protobuf::MessageLite& reply)
{
    std::string others;
    oc_wire_fields_t fields(payload, 0);
    oc_wire_fields_t::field_t field;
    while (fields.next(field)) {
        // A tree's number with another wire type is an unknown field to protobuf.
        const bool tree = field.wire == oc_wire_fields_t::delimited &&
                          std::find(numbers.begin(), numbers.end(), field.number) != numbers.end();
        if (!tree)
            others.append(field.bytes);
    }
    if (fields.failed())
        return false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // A tree sent more than once is one tree, as protobuf merges it.
        std::optional<oc_wire_lexmap_t> tree = oc_wire_lexmap_t::read({payload, numbers[i]}, 1);
        if (!tree)
            return false;
        trees[i] = std::move(*tree);
    }
    return reply.ParseFromString(others);
}
