#pragma once
// The switches of the Linux file guard and the gateway (START_WARDEN_REQUEST,
// STOP_WARDEN_REQUEST, START_GATE_REQUEST, STOP_GATE_REQUEST): each changes
// one option of a component's configuration through the supervisor, and the
// monitor starts or stops the component when the run list changes. Anybody may
// switch on; switching off is token-gated. The rest of the component's
// configuration stays as the administrator wrote it.

#include <string>

#include "linux_firewall_config.pb.h"
#include "linux_warden_config.pb.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/installation.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/ipc_cmd.h"

// The component's configuration as the administrator wrote it (the master
// set), to be changed and applied whole.
ox::AppConfig cf_master_app_config(const cf_config_store_t& store, ox::Application app);

// `Switch` names the request and its response (`response_tag<Out>`), whether
// it is token-gated (`privileged`), and makes the change (`patch`, which
// throws the refusals: 10 not installed, 69 a manual divert).
template <typename Owner, typename Switch>
class cf_switch_cmd_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        cf_ipc_trace(*owner, std::string("--> ") + Switch::request);
        typename Owner::out_message_t reply;
        reply.set_tag(Switch::template response_tag<typename Owner::out_message_t>);
        cf_answer(*owner, reply, Switch::request, [&] {
            if (Switch::privileged)
                cf_token_gate(*owner, request, trusted);
            const cf_config_store_t& store = owner->inventory().config_store();
            owner->inventory().supervisor().apply_config_patch(Switch::patch(store));
        });
        cf_send_reply(*owner, reply, Switch::response);
    }
};

// Throws EC_NOT_INSTALLED unless the component is installed.
void cf_require_installed(const cf_config_store_t& store, ox::Application app);

template <bool on>
struct cf_warden_switch_t {
    static constexpr const char* request = on ? "START_WARDEN_REQUEST" : "STOP_WARDEN_REQUEST";
    static constexpr const char* response = on ? "START_WARDEN_RESPONSE" : "STOP_WARDEN_RESPONSE";
    template <typename Out>
    static constexpr auto response_tag = on ? Out::START_WARDEN_RESPONSE : Out::STOP_WARDEN_RESPONSE;
    static constexpr bool privileged = !on;

    static ox::AppConfig patch(const cf_config_store_t& store)
    {
        if (on)
            cf_require_installed(store, ox::APP_LINUX_WARDEN);
        ox::AppConfig config = cf_master_app_config(store, ox::APP_LINUX_WARDEN);
        config.MutableExtension(ox::linux_warden_config)->set_start(on);
        return config;
    }
};

// Throws EC_INVALID_STATE when the active firewall diverts outgoing traffic
// manually: the gate is then the administrator's to switch.
void cf_require_automatic_divert(const cf_config_store_t& store);

template <bool on>
struct cf_gate_switch_t {
    static constexpr const char* request = on ? "START_GATE_REQUEST" : "STOP_GATE_REQUEST";
    static constexpr const char* response = on ? "START_GATE_RESPONSE" : "STOP_GATE_RESPONSE";
    template <typename Out>
    static constexpr auto response_tag = on ? Out::START_GATE_RESPONSE : Out::STOP_GATE_RESPONSE;
    static constexpr bool privileged = !on;

    static ox::AppConfig patch(const cf_config_store_t& store)
    {
        if (on) {
            cf_require_installed(store, ox::APP_LINUX_FIREWALL);
            cf_require_installed(store, ox::APP_GATED);
        }
        cf_require_automatic_divert(store);
        ox::AppConfig config = cf_master_app_config(store, ox::APP_LINUX_FIREWALL);
        config.MutableExtension(ox::linux_firewall_config)
            ->mutable_output_divert()
            ->set_type(on ? ox::OutputDivert::AUTO : ox::OutputDivert::OFF);
        return config;
    }
};

template <typename Owner>
using cf_start_warden_t = cf_switch_cmd_t<Owner, cf_warden_switch_t<true>>;
template <typename Owner>
using cf_stop_warden_t = cf_switch_cmd_t<Owner, cf_warden_switch_t<false>>;
template <typename Owner>
using cf_start_gate_t = cf_switch_cmd_t<Owner, cf_gate_switch_t<true>>;
template <typename Owner>
using cf_stop_gate_t = cf_switch_cmd_t<Owner, cf_gate_switch_t<false>>;
