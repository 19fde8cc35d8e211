#pragma once
// The mail daemon's task: an on-demand service whose socket callers get once
// it runs the current configuration. It publishes the mail daemon's network
// incidents, answers its requests for the network checker, lookup and
// antispam sockets, and removes every local listener socket it was
// configured with when it has ended.

#include "vadodor/tasks/service_task.h"
#include "vadodor_maild_ipc.pb.h"

class cf_maild_task_t
    : public cf_service_task_t<cf_maild_task_t, ox::MailD2VadodorMessage, ox::Vadodor2MailDMessage> {
public:
    // `actual_socket` of the active configuration.
    std::string service_socket() const override;

private:
    friend cf_shared_task_t<cf_maild_task_t>;
    explicit cf_maild_task_t(cf_inventory_t& inventory);

    void handle(ox::MailD2VadodorMessage& message) override;
    // Records the client socket and the local milter, spamd and rspamd listeners.
    void record_socket_files();
};
