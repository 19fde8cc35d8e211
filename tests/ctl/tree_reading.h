#pragma once
// What a reply's bytes read as: the reply's other fields and its three option
// trees written out as one text, once as protobuf parses the reply and once as
// the tool reads it in place, so that a test can ask that both read the same.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ctl/wire_reply.h"
#include "vadodor_public_ipc.pb.h"

namespace tree_reading {

inline void add_text(std::string& out, std::string_view text)
{
    out += std::to_string(text.size()) + ':';
    out += text;
}

inline void write(const ox::LexMap& tree, std::string& out)
{
    out += '{';
    for (const ox::LexOption& option : tree.option()) {
        add_text(out, option.key());
        if (option.has_value()) {
            out += '[';
            for (const std::string& item : option.value().item())
                add_text(out, item);
            out += ']';
        } else if (option.has_map()) {
            write(option.map(), out);
        } else {
            out += '~';
        }
    }
    out += '}';
}

inline void write(const oc_wire_lexmap_t& tree, std::string& out)
{
    using data_t = oc_wire_lexmap_t::option_t::data_t;
    out += '{';
    tree.for_each([&](const oc_wire_lexmap_t::option_t& option) {
        add_text(out, option.key);
        if (option.data == data_t::value) {
            out += '[';
            option.for_each_item([&](std::string_view item) { add_text(out, item); });
            out += ']';
        } else if (option.data == data_t::tree) {
            write(option.tree(), out);
        } else {
            out += '~';
        }
    });
    out += '}';
}

// The reply as protobuf parses it; none where it refuses it.
inline std::optional<std::string> by_protobuf(std::string_view payload)
{
    ox::Vadodor2PublicMessage reply;
    if (!reply.ParseFromArray(payload.data(), static_cast<int>(payload.size())))
        return std::nullopt;
    std::string text;
    for (const ox::LexMap* tree : {&reply.active_map(), &reply.hardcoded_map(), &reply.master_map()})
        write(*tree, text);
    reply.clear_active_map();
    reply.clear_hardcoded_map();
    reply.clear_master_map();
    return reply.SerializeAsString() + text;
}

// The reply as the tool reads it; none where it refuses it.
inline std::optional<std::string> in_place(std::string_view payload)
{
    static constexpr std::uint32_t numbers[] = {ox::Vadodor2PublicMessage::kActiveMapFieldNumber,
                                                ox::Vadodor2PublicMessage::kHardcodedMapFieldNumber,
                                                ox::Vadodor2PublicMessage::kMasterMapFieldNumber};
    ox::Vadodor2PublicMessage reply;
    oc_wire_lexmap_t trees[3];
    if (!oc_read_tree_reply(payload, numbers, trees, reply))
        return std::nullopt;
    std::string text;
    for (const oc_wire_lexmap_t& tree : trees)
        write(tree, text);
    return reply.SerializeAsString() + text;
}

} // namespace tree_reading
