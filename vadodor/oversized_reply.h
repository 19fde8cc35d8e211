#pragma once
// A message too big for its link's frame is answered all the same: in its
// place goes a message of its type that holds its tag and the error
// EC_BAD_MESSAGE_SIZE with a text giving both sizes, so that the peer learns
// why the answer it waits for did not come, and the link stays.

#include <cstdint>
#include <memory>
#include <string>

#include <google/protobuf/message.h>

// Null when `message` fits a frame of `limit` bytes or its type has no
// `error`; otherwise the message to send in its place, after a Warning that
// begins with `owner_name`.
std::unique_ptr<google::protobuf::Message> cf_oversized_stand_in(const google::protobuf::Message& message,
                                                                 std::uint32_t limit, const std::string& owner_name);
