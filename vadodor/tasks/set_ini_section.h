#pragma once
// SET_INI_SECTION_REQUEST: replaces the text of one section of the
// configuration file through the supervisor (token-gated) and answers with the
// section's per-option results.

#include "vadodor/config/journal.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_set_ini_section_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t& request, bool trusted) override
    {
        typename Owner::out_message_t reply;
        reply.set_tag(Owner::out_message_t::SET_INI_SECTION_RESPONSE);
        cf_answer(*owner, reply, "SET_INI_SECTION_REQUEST", [&] {
            if (!request.has_section() || !request.has_ini_data())
                cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT);
            cf_token_gate(*owner, request, trusted);
            auto journal = owner->inventory().supervisor().change_ini_section(request.section(), request.ini_data());
            journal->to_set_option_result(*reply.mutable_setres());
        });
        cf_send_reply(*owner, reply);
    }
};
