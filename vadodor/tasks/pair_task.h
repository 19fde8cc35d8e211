#pragma once
// A task that speaks one component's message pair: `In` is what the component
// sends, `Out` what the daemon sends it. It parses each frame and hands it to
// the class's `handle`, and gives the class the answers that every component
// shares: its configuration, its info and statistics carriers, its network
// incidents, the commands that answer its requests for other services.

#include <google/protobuf/io/zero_copy_stream.h>

#include "vadodor/appinfo_hub.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/incidents_hub.h"
#include "vadodor/inventory.h"
#include "vadodor/stat_hub.h"
#include "vadodor/tasks/component_records.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/login_wipe.h"
#include "vadodor/tasks/my_config.h"
#include "vadodor/tasks/shared_task.h"

template <typename Self, typename In, typename Out>
class cf_pair_task_t : public cf_shared_task_t<Self> {
public:
    using in_message_t = In;
    using out_message_t = Out;

    // A component's link reads secrets whole, whatever token it shows.
    bool privileged_peer() const { return true; }

protected:
    using cf_shared_task_t<Self>::cf_shared_task_t;

    // Answers one message of the component. Throws a system error to end the
    // conversation: EC_UNEXPECTED_MESSAGE for a tag the class does not take
    // (`unexpected`), EC_PROTOCOL_VIOLATION for a missing field.
    virtual void handle(In& message) = 0;

    // GET_CONFIG_REQUEST: the store's revision and the active configuration.
    void answer_config() { cf_send_my_config(*this, Out::default_instance()); }
    // MY_INFO_NOTIFICATION: the carrier of the component's record.
    ox::AppInfo info_carrier(In& message) const { return cf_info_carrier(this->app(), this->pid(), message); }
    void publish_info(In& message) { this->inventory().appinfo_hub().publish(info_carrier(message)); }
    // MY_STAT_NOTIFICATION.
    void publish_stat(In& message)
    {
        this->inventory().stat_hub().publish(cf_stat_carrier(this->app(), this->pid(), message));
    }
    // MY_INCIDENTS_NOTIFICATION: at least one incident, else EC_PROTOCOL_VIOLATION.
    void publish_incidents(const In& message)
    {
        if (message.incident_size() == 0)
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "MY_INCIDENTS_NOTIFICATION");
        this->inventory().incidents_hub().publish(message.incident());
    }
    // Runs a stateless command on the request; a component is trusted.
    template <template <typename> class Command>
    void run(const In& message)
    {
        Command<Self>()(static_cast<Self*>(this), message, true);
    }
    [[noreturn]] static void unexpected(const In& message)
    {
        cf_throw_ipc_error(ox::EC_UNEXPECTED_MESSAGE, In::MessageTag_Name(message.tag()));
    }
    // The component's message in the active configuration set.
    template <typename Config>
    const Config& active_config() const
    {
        return static_cast<const Config&>(
            *cf_bundle_get_config(*this->inventory().config_store().active(), this->app()));
    }

private:
    void handle_message(google::protobuf::io::ZeroCopyInputStream* stream) final
    {
        In message;
        if (!message.ParseFromZeroCopyStream(stream))
            cf_throw_ipc_error(ox::EC_BAD_MESSAGE_FORMAT);
        // A login's password is wiped whether or not the message was taken.
        try {
            handle(message);
        } catch (...) {
            cf_wipe_login(message);
            throw;
        }
        cf_wipe_login(message);
    }
};
