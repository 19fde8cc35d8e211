#pragma once
// Routes the protobuf library's own messages into the log layer.

#include <string>

#include <google/protobuf/stubs/logging.h>

// Installs cf_protobuf_log_handler as the library's log handler; both programs
// call it early in main.
void cf_set_protobuf_log_handler();

// Logs a library message at Info, Warning or Error by its level, when the
// threshold admits it; the warning about a dangerously large message is dropped.
void cf_protobuf_log_handler(google::protobuf::LogLevel level, const char* file, int line,
                             const std::string& message);
