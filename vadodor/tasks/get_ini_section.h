#pragma once
// GET_INI_SECTION_REQUEST: the text of one section of the configuration file.
// Readers that may not see secrets get no section text at all: a section's
// lines are kept as written, so its secrets cannot be told from the rest.

#include "vadodor/config/ini_store.h"
#include "vadodor/hq_store.h"
#include "vadodor/secret_mask.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_get_ini_section_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::GET_INI_SECTION_RESPONSE);
        cf_answer(*owner, reply, "GET_INI_SECTION_REQUEST", [&] {
            if (!request.has_section())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            // The INI file does not hold the configuration the server governs.
            if (owner->inventory().hq_store().state() == cf_hq_state_t::hq_mode)
                cf_throw_ipc_error(ox::EC_STANDALONE_MODE_ONLY);
            if (!cf_shows_secrets(*owner, request, trusted))
                cf_throw_ipc_error(ox::EC_PERMISSION_DENIED);
            reply.set_section(request.section());
            reply.set_ini_data(owner->inventory().ini_store().section_text(request.section()));
        });
        if (reply.has_error()) {
            reply.clear_section();
            reply.clear_ini_data();
        }
        cf_send_reply(*owner, reply);
    }
};
