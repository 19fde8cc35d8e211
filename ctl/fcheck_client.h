#pragma once
// What the file checker's threats and quarantine clients share: sending with
// a trace, parsing a frame, and the end of a conversation on an unexpected tag.

#include <string>

#include <google/protobuf/io/zero_copy_stream.h>

#include "common/basic_ipc_link.h"
#include "fcheck_client_ipc.pb.h"

// The peer's name in traces and link errors.
extern const std::string oc_fcheck_peer;

// Queues `message` on `link` and traces "FileCheck <-- <tag>" at Debug.
void oc_fcheck_send(cf_ipc_link_t& link, const fc::ClientMessage& message);

// Traces "FileCheck --> <tag><detail>" at Debug.
void oc_fcheck_trace_received(fc::ServerMessage::ServerMessageTag tag, const std::string& detail = "");

// One received frame. Throws system_error EC_BAD_MESSAGE_FORMAT "FileCheck".
fc::ServerMessage oc_fcheck_parse(google::protobuf::io::ZeroCopyInputStream* stream);

// Logs "FileCheck: unexpected <tag> received" at Error and throws the bare
// EC_UNEXPECTED_MESSAGE.
[[noreturn]] void oc_fcheck_unexpected(fc::ServerMessage::ServerMessageTag tag);
