/*
 * The command object keeps the set of subscribed applications, the secret right of the latest
 * request and one connection to the configuration store's change signal. Each request adds its
 * application and sends that application's configuration at once. Each later change sends one
 * notification for each changed application that is subscribed.
 */
#pragma once
// SUBSCRIBE_TO_CONFIG: CONFIG_NOTIFICATION for `app` at once, then one per
// commit that changes the active configuration of a subscribed application.

#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "vadodor/config/config_store.h"
#include "vadodor/secret_mask.h"
#include "vadodor/tasks/app_config_reply.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_subscribe_to_config_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        cf_ipc_trace(*owner, "--> SUBSCRIBE_TO_CONFIG");
        try {
            if (!request.has_app())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            // Each request replaces the right, so the latest request decides whether secrets are
            // shown in all later notifications, including those for applications subscribed
            // earlier.
            secret_right_ = cf_secret_right_t(request, trusted);
            apps_.insert(request.app());
            // The store is connected only once: a second request just adds its application to
            // `apps_`, so a change still yields one notification per application.
            if (!connection_.connected())
                connection_ = owner->inventory().config_store().config_changed.connect(
                    [this, owner](const std::vector<ox::Application>& changed) {
                        cf_notify_or_halt(*owner, [&] { notify(*owner, changed); });
                    });
            notify(*owner, request.app());
        } catch (const std::exception& error) {
            cf_ipc_trace(*owner, std::string("SUBSCRIBE_TO_CONFIG: ") + cf_what(error));
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION);
        }
    }

private:
    void notify(Owner& owner, const std::vector<ox::Application>& changed)
    {
        if (!owner.is_open())
            return;
        // Example: with apps_ = {A, B} and a change of {B, C}, only B is sent.
        for (ox::Application app : changed)
            if (apps_.contains(app))
                notify(owner, app);
    }

    void notify(Owner& owner, ox::Application app)
    {
        typename Owner::out_message_t notification;
        notification.set_tag(Owner::out_message_t::CONFIG_NOTIFICATION);
        notification.set_config_revision(owner.inventory().config_store().revision(app));
        cf_send_app_config(owner, notification, app, secret_right_.holds(owner));
        cf_ipc_trace(owner, "<-- CONFIG_NOTIFICATION");
    }

    std::set<ox::Application> apps_;
    cf_secret_right_t secret_right_;
    boost::signals2::scoped_connection connection_;
};
