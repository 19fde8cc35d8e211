/*
 * The command object keeps the latest request's tree selection and secret right, and connects once
 * to the configuration store's change signal. Every notification is built from that state when it
 * is sent, so a new request takes effect for all later commits.
 */
#pragma once
// SUBSCRIBE_TO_LEXMAP: LEXMAP_NOTIFICATION with the selected trees at once and
// after every commit; a later request changes the selection.

#include <vector>

#include <boost/signals2/connection.hpp>

#include "vadodor/secret_mask.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/lexmap_reply.h"

template <typename Owner>
class cf_subscribe_to_lexmap_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        cf_ipc_trace(*owner, "--> SUBSCRIBE_TO_LEXMAP");
        // The selection is replaced whole on each request; the existing connection stays, and its
        // handler reads the new selection.
        selection_ = cf_lexmap_selection_t::of(request, false);
        secret_right_ = cf_secret_right_t(request, trusted);
        if (!connection_.connected())
            connection_ = owner->inventory().config_store().config_changed.connect(
                [this, owner](const std::vector<ox::Application>&) {
                    cf_notify_or_halt(*owner, [&] { notify(*owner); });
                });
        notify(*owner);
    }

private:
    void notify(Owner& owner)
    {
        if (!owner.is_open())
            return;
        typename Owner::out_message_t notification;
        notification.set_tag(Owner::out_message_t::LEXMAP_NOTIFICATION);
        // Asked of the owner at every notification, not once when the request arrives.
        selection_.show_secrets = secret_right_.holds(owner);
        const cf_config_store_t& store = owner.inventory().config_store();
        cf_ipc_trace(owner, "<-- LEXMAP_NOTIFICATION");
        // cf_send_built receives the size estimate from the store and the configured reply sizes,
        // and a filler that writes the selected trees into the notification.
        cf_send_built(owner, notification, selection_.reply_size(store, owner.inventory().reply_sizes(), notification),
                      [&] { selection_.fill(store, notification); });
    }

    cf_lexmap_selection_t selection_;
    cf_secret_right_t secret_right_;
    boost::signals2::scoped_connection connection_;
};
