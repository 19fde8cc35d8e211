#pragma once
// What the option trees in the daemon's replies weigh, worked out once for
// each committed set, masking and path and kept until the next commit: a
// reply that will go as its stand-in, past its link's frame or its user's
// unread bound, is then known as such without being built again, however
// often it is asked for. A path's tree is weighed alone, so that a client
// that asks for one option costs what the option weighs, not the whole set.
// Only for the event-loop thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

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
    using tree_key_t = std::tuple<set_t, bool, std::optional<std::string>>;

    // Drops what an earlier commit's sets weighed.
    void follow(const cf_config_store_t& store);

    // The sizes kept hold for this many commits of the store.
    std::uint64_t commits_ = 0;
    // Bounded in number and in the length of a path: the paths come from
    // clients, each of which may name others.
    std::map<tree_key_t, std::size_t> trees_;
    std::map<std::pair<ox::Application, bool>, std::size_t> app_configs_;
};

// The store's committed `set`; null before the first commit.
const cf_config_set_t* cf_committed_set(const cf_config_store_t& store, cf_reply_sizes_t::set_t set);

// The bytes that a length-delimited field numbered `number` takes when its
// content takes `size`: its tag, its length and the content.
std::size_t cf_delimited_field_size(int number, std::size_t size);
