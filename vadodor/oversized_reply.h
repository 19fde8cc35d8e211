#pragma once
// A message too big to send is answered all the same: in its place goes a
// message of its type that holds its tag and the error EC_BAD_MESSAGE_SIZE
// with a text giving the sizes, so that the peer learns why the answer it
// waits for did not come, and the link stays. A message is too big for its
// link's frame, or for what its peer's user may leave unread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <google/protobuf/message.h>

// The name of `message`'s tag, its type's name when it has none.
std::string cf_tag_name(const google::protobuf::Message& message);

// A message of `message`'s type with its tag and the error
// EC_BAD_MESSAGE_SIZE with `text`; null when the type has no enum `tag` or no
// `error`.
std::unique_ptr<google::protobuf::Message> cf_size_stand_in(const google::protobuf::Message& message,
                                                            const std::string& text);

// Null when `message`, which takes `size` bytes serialized (or will once it
// is built), fits a frame of `limit` bytes or its type has no `error`;
// otherwise the message to send in its place, after `warn` has had the text
// that says why, for its owner to log.
std::unique_ptr<google::protobuf::Message> cf_oversized_stand_in(const google::protobuf::Message& message,
                                                                 std::size_t size, std::uint32_t limit,
                                                                 const std::function<void(const std::string&)>& warn);
