#include "common/protobuf_log.h"

#include <string_view>

#include "common/log.h"

void cf_set_protobuf_log_handler()
{
    google::protobuf::SetLogHandler(&cf_protobuf_log_handler);
}

void cf_protobuf_log_handler(google::protobuf::LogLevel level, const char*, int, const std::string& message)
{
    // The library follows this sentence with advice that does not apply here:
    // the framing already bounds every message.
    static constexpr std::string_view large_message = "Reading dangerously large protocol message.";
    cf_log_t::level_t ours = cf_log_t::Error;
    if (level == google::protobuf::LOGLEVEL_INFO) {
        ours = cf_log_t::Info;
    } else if (level == google::protobuf::LOGLEVEL_WARNING) {
        if (message.starts_with(large_message))
            return;
        ours = cf_log_t::Warning;
    }
    if (ours >= cf_log_t::level_)
        cf_log(ours, message);
}
