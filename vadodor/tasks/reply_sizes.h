#pragma once
// What the option trees in the daemon's replies weigh, worked out once for
// each committed set and masking and kept until the next commit: a reply that
// will go as its stand-in, past its link's frame or its user's unread bound,
// is then known as such without being built, however often it is asked for.
// Only for the event-loop thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vadodor/tasks/lex_tree_sizes.h"

namespace ox {
enum Application : int;
}
class cf_config_set_t;
class cf_config_store_t;

class cf_reply_sizes_t {
public:
    // The committed sets of the store that replies carry trees of.
    enum class set_t { active, defaults, master };

    // The serialized size of the tree that cf_copy_lex_map appends for the
    // store's committed `set` (null before the first commit) with these
    // arguments.
    std::size_t lex_map(const cf_config_store_t& store, set_t set, bool show_secrets,
                        const std::optional<std::string>& section);
    // The serialized size of the configuration that cf_copy_app_config gives
    // for `app` of the store's active set; throws as it does.
    std::size_t app_config(const cf_config_store_t& store, ox::Application app, bool show_secrets);

private:
    // Drops what an earlier commit's sets weighed.
    void follow(const cf_config_store_t& store);

    // The sizes kept hold for this many commits of the store.
    std::uint64_t commits_ = 0;
    std::map<std::pair<set_t, bool>, cf_lex_tree_sizes_t> trees_;
    std::map<std::pair<ox::Application, bool>, std::size_t> app_configs_;
};

// The store's committed `set`; null before the first commit.
const cf_config_set_t* cf_committed_set(const cf_config_store_t& store, cf_reply_sizes_t::set_t set);
