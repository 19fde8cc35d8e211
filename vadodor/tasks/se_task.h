#pragma once
// The scan engine's task: answers its configuration request, publishes its
// info and statistics, and hands the engine's socket to callers once the
// engine runs the current configuration and has reported its fingerprint.

#include <cstdint>
#include <memory>
#include <string>

#include "vadodor/tasks/shared_task.h"
#include "vadodor/tasks/socket_waiters.h"

namespace ox {
class SE2VadodorMessage;
class Vadodor2SEMessage;
} // namespace ox

class cf_se_task_t : public cf_shared_task_t<cf_se_task_t> {
public:
    using in_message_t = ox::SE2VadodorMessage;
    using out_message_t = ox::Vadodor2SEMessage;

    // Calls the callback with the engine's socket at once when the
    // configuration is current, else after the report that makes it current,
    // or with the exit code when the process ends first. Called by the monitor
    // on a task that is neither stopping nor ended.
    void get_socket(const socket_callback_t& callback);
    // The engine is alive, reported its fingerprint and the store's revision (not 0).
    bool config_current() const;
    // The socket path of the active scan-engine configuration (`actual_socket`).
    std::string service_socket() const;

protected:
    void handle_message(google::protobuf::io::ZeroCopyInputStream* stream) override;
    void on_terminated(bool shutting_down, ox::ErrorCode exit_code) override;

private:
    friend cf_shared_task_t<cf_se_task_t>;
    explicit cf_se_task_t(cf_inventory_t& inventory);

    void handle_info(ox::SE2VadodorMessage& message);

    std::uint32_t reported_revision_ = 0;
    bool engine_ready_ = false;
    cf_socket_waiters_t socket_waiters_;
};
