#pragma once
// What the tool asks of the daemon's option trees (GET_LEXMAP_REQUEST on the
// public and the admin socket): the trees it needs, and of each only what it
// shows or changes, so that no answer carries more than the command uses.

#include <optional>
#include <string>

struct oc_lexmap_query_t {
    bool active = false;
    bool hardcoded = false;
    bool master = false;
    // A dotted path in UTF-8 (a section, a sub-section or an option, as
    // "NSS", "LookupD.Ad.srv" or "Root.LogLevel"); none: every section.
    std::optional<std::string> path;

    // Sets the request's tree flags and, with a path, its section.
    template <typename Request> void fill(Request& request) const
    {
        request.set_active(active);
        request.set_hardcoded(hardcoded);
        request.set_master(master);
        if (path)
            request.set_section(*path);
    }
};
