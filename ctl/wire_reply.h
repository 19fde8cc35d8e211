#pragma once
// A reply whose option trees are read in place (oc_wire_lexmap_t) and whose
// other fields are parsed as usual, so that a large answer is never turned
// into protobuf objects.

#include <cstdint>
#include <span>
#include <string_view>

#include <google/protobuf/message_lite.h>

#include "ctl/wire_lexmap.h"

// Reads the serialized reply `payload`: the fields numbered `numbers[i]`, which
// are LexMaps, into `trees[i]` (empty when absent), the others parsed into
// `reply`. False where protobuf would refuse the payload as a `reply`.
bool oc_read_tree_reply(std::string_view payload, std::span<const std::uint32_t> numbers,
                        std::span<oc_wire_lexmap_t> trees, google::protobuf::MessageLite& reply);
