#pragma once

#include <google/protobuf/message.h>

// Sets every required field of the message, recursively, to its default, so
// that a record of any component can be sent.
void standin_fill_required(google::protobuf::Message& message);
