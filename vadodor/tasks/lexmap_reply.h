#pragma once
// The option trees that GET_LEXMAP_RESPONSE and LEXMAP_NOTIFICATION carry:
// active, hard-coded and master, each when its flag is set.

#include "vadodor/config/config_store.h"
#include "vadodor/tasks/config_reply.h"

struct cf_lexmap_selection_t {
    bool active = false;
    bool hardcoded = false;
    bool master = false;
    bool show_secrets = false;

    // The flags of a request; an absent flag is false.
    template <typename Request>
    static cf_lexmap_selection_t of(const Request& request, bool show_secrets)
    {
        return {request.active(), request.hardcoded(), request.master(), show_secrets};
    }

    // Appends the selected trees to the reply's maps; the others stay absent.
    template <typename Reply>
    void fill(const cf_config_store_t& store, Reply& reply) const
    {
        if (active)
            cf_copy_lex_map(store.active(), *reply.mutable_active_map(), show_secrets);
        if (hardcoded)
            cf_copy_lex_map(store.defaults(), *reply.mutable_hardcoded_map(), show_secrets);
        if (master)
            cf_copy_lex_map(store.master(), *reply.mutable_master_map(), show_secrets);
    }
};
