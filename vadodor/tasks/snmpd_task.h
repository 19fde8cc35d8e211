#pragma once
// The SNMP agent's task: its configuration and info; from its first
// configuration request on, the agent receives every application info,
// threat, statistics record and network incident the daemon publishes.

#include "vadodor/tasks/appinfo_subscription.h"
#include "vadodor/tasks/incidents_subscription.h"
#include "vadodor/tasks/pair_task.h"
#include "vadodor/tasks/stat_subscription.h"
#include "vadodor/tasks/threats_subscription.h"
#include "vadodor_snmpd_ipc.pb.h"

class cf_snmpd_task_t
    : public cf_pair_task_t<cf_snmpd_task_t, ox::SNMPD2VadodorMessage, ox::Vadodor2SNMPDMessage> {
private:
    friend cf_shared_task_t<cf_snmpd_task_t>;
    explicit cf_snmpd_task_t(cf_inventory_t& inventory);

    void handle(ox::SNMPD2VadodorMessage& message) override;

    cf_appinfo_subscription_t<cf_snmpd_task_t> appinfo_subscription_;
    cf_threats_subscription_t<cf_snmpd_task_t> threats_subscription_;
    cf_stat_subscription_t<cf_snmpd_task_t> stat_subscription_;
    cf_incidents_subscription_t<cf_snmpd_task_t> incidents_subscription_;
};
