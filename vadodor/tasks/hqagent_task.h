#pragma once
// The central-server agent's task: relays the central-server store's connect,
// disconnect and configuration requests to the agent and completes them with
// its answers; hands the server's configuration trees to the store and its
// administrator messages and scans to the hubs, and the updates it delivers
// from the server to the update hub; and republishes the suite's
// application infos, incidents, statistics, threats and update state to the
// agent once it has asked for its configuration.

#include <deque>
#include <exception>
#include <functional>

#include "vadodor/tasks/appinfo_subscription.h"
#include "vadodor/tasks/incidents_subscription.h"
#include "vadodor/tasks/install_updates.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor/tasks/stat_subscription.h"
#include "vadodor/tasks/subscribe_to_update.h"
#include "vadodor/tasks/threats_subscription.h"
#include "vadodor_hqagent_ipc.pb.h"

namespace ox {
class HQConnection;
}
class cf_lex_map_t;

class cf_hqagent_task_t
    : public cf_pair_task_t<cf_hqagent_task_t, ox::HQAgent2VadodorMessage, ox::Vadodor2HQAgentMessage> {
public:
    // Completion of a request: null on success.
    using callback_t = std::function<void(const std::exception_ptr&)>;

    // Sends CONNECT_TO_HQ_REQUEST; the agent's answer completes the callback.
    // A callback of an earlier connect still waiting is dropped uncalled.
    void connect_to_hq(const ox::HQConnection& connection, callback_t callback);
    // Sends DISCONNECT_FROM_HQ_REQUEST; a connect still waiting is completed
    // first with EC_INTERRUPTED_BY_USER.
    void disconnect_from_hq(callback_t callback);
    // Sends PUT_HQ_CONFIG_REQUEST; the agent answers puts in order.
    void put_hq_config(const cf_lex_map_t& tree, callback_t callback);

private:
    friend cf_shared_task_t<cf_hqagent_task_t>;
    explicit cf_hqagent_task_t(cf_inventory_t& inventory);

    void handle(ox::HQAgent2VadodorMessage& message) override;
    void on_terminated(bool shutting_down, ox::ErrorCode code) override;

    void subscribe(ox::HQAgent2VadodorMessage& message);
    void on_connect_response(const ox::HQAgent2VadodorMessage& message);
    void on_disconnect_response(const ox::HQAgent2VadodorMessage& message);
    void on_put_response(const ox::HQAgent2VadodorMessage& message);
    void on_server_config(const ox::HQAgent2VadodorMessage& message);
    void on_admin_message(const ox::HQAgent2VadodorMessage& message);
    void on_hqscan(const ox::HQAgent2VadodorMessage& message);
    void on_update_progress(const ox::HQAgent2VadodorMessage& message);
    void on_update_error(const ox::HQAgent2VadodorMessage& message);
    void install_updates(ox::HQAgent2VadodorMessage& message);
    void send(ox::Vadodor2HQAgentMessage::MessageTag tag, ox::Vadodor2HQAgentMessage&& message = {});
    // "--> " and the line after the task's name, at Debug.
    void trace(const std::string& line) const;

    callback_t connect_callback_;
    std::deque<callback_t> put_callbacks_;
    callback_t disconnect_callback_;
    bool hqscan_running_ = false;
    cf_appinfo_subscription_t<cf_hqagent_task_t> appinfo_subscription_;
    cf_incidents_subscription_t<cf_hqagent_task_t> incidents_subscription_;
    cf_stat_subscription_t<cf_hqagent_task_t> stat_subscription_;
    cf_threats_subscription_t<cf_hqagent_task_t> threats_subscription_;
    cf_subscribe_to_update_t<cf_hqagent_task_t> update_subscription_;
    cf_install_updates_t<cf_hqagent_task_t, true> install_;
};
