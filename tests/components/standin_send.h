#pragma once
// Frames that several threads of the stand-in write to one client socket: a
// scan's reports from the thread of its connection, a threat's change from the
// thread of whichever connection changed it.

#include <google/protobuf/message.h>

// Writes `message` as one frame on `fd` under the descriptor's own lock, so
// that frames never interleave; failures are ignored (the client may be gone).
void standin_send(int fd, const google::protobuf::Message& message);
