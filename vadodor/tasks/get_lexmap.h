/*
 * Sizes the reply first from the selection, the store and the inventory's reply sizes, then
 * cf_send_built runs the fill lambda to put the selected trees into it.
 */
#pragma once
// GET_LEXMAP_REQUEST: the selected option trees. A failure is not answered:
// it ends the owner's link.

#include "vadodor/secret_mask.h"
#include "vadodor/tasks/ipc_cmd.h"
#include "vadodor/tasks/lexmap_reply.h"

template <typename Owner>
class cf_get_lexmap_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::GET_LEXMAP_RESPONSE);
        // Whether secrets may be shown is decided once here, so sizing and filling work from the
        // same selection.
        const auto selection = cf_lexmap_selection_t::of(request, cf_shows_secrets(*owner, request, trusted));
        const cf_config_store_t& store = owner->inventory().config_store();
        cf_send_built(*owner, reply, selection.reply_size(store, owner->inventory().reply_sizes(), reply),
                      [&] { selection.fill(store, reply); });
    }
};
