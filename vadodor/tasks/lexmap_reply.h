#pragma once
// The option trees that GET_LEXMAP_RESPONSE and LEXMAP_NOTIFICATION carry:
// active, hard-coded and master, each when its flag is set.

#include <cstddef>
#include <optional>
#include <string>

#include "vadodor/config/config_store.h"
#include "vadodor/tasks/config_reply.h"
#include "vadodor/tasks/reply_sizes.h"

struct cf_lexmap_selection_t {
    bool active = false;
    bool hardcoded = false;
    bool master = false;
    bool show_secrets = false;
    // Of each tree only what this dotted path names (a section, a sub-section
    // or one option), when a request names one: a client that changes one
    // option need not be sent its whole section, which may pass the admin
    // link's frame limit.
    std::optional<std::string> section;

    // The flags of a request, an absent flag false, and the section of a
    // request that may name one.
    template <typename Request>
    static cf_lexmap_selection_t of(const Request& request, bool show_secrets)
    {
        cf_lexmap_selection_t selection{request.active(), request.hardcoded(), request.master(), show_secrets, std::nullopt};
        if constexpr (requires { request.section(); })
            if (request.has_section())
                selection.section = request.section();
        return selection;
    }

    // The serialized size of `reply`, which holds none of the trees yet, once
    // fill has appended them: known from `sizes` without building them.
    template <typename Reply>
    std::size_t reply_size(const cf_config_store_t& store, cf_reply_sizes_t& sizes, const Reply& reply) const
    {
        using set_t = cf_reply_sizes_t::set_t;
        std::size_t size = reply.ByteSizeLong();
        const auto add = [&](bool selected, int field, set_t set) {
            if (selected)
                size += cf_delimited_field_size(field, sizes.lex_map(store, set, show_secrets, section));
        };
        add(active, Reply::kActiveMapFieldNumber, set_t::active);
        add(hardcoded, Reply::kHardcodedMapFieldNumber, set_t::defaults);
        add(master, Reply::kMasterMapFieldNumber, set_t::master);
        return size;
    }

    // Appends the selected trees to the reply's maps; the others stay absent.
    template <typename Reply>
    void fill(const cf_config_store_t& store, Reply& reply) const
    {
        if (active)
            cf_copy_lex_map(store.active(), *reply.mutable_active_map(), show_secrets, section);
        if (hardcoded)
            cf_copy_lex_map(store.defaults(), *reply.mutable_hardcoded_map(), show_secrets, section);
        if (master)
            cf_copy_lex_map(store.master(), *reply.mutable_master_map(), show_secrets, section);
    }
};
