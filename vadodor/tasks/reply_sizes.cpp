#include "vadodor/tasks/reply_sizes.h"

#include <google/protobuf/wire_format_lite.h>

#include "application.pb.h"
#include "common/lex_map.h"
#include "lexmap.pb.h"
#include "vadodor/config/config_store.h"
#include "vadodor/tasks/config_reply.h"

using google::protobuf::internal::WireFormatLite;

namespace {

// How many trees are weighed at most between two commits.
constexpr std::size_t kept_trees = 64;
// The longest path whose weight is kept: longer than the path of any option
// a configuration holds, far shorter than a frame, so that what the sizes
// keep of clients' paths stays small. A longer path is weighed each time it
// is asked for, which costs what its narrow tree weighs.
constexpr std::size_t longest_kept_path = 4096;

// What `tree` takes on the wire as cf_lex_map_t::to_proto sends it, worked
// out without building the message: a value with a list goes with its list
// only, a nil value with no data.
std::size_t wire_size(const cf_lex_map_t& tree)
{
    std::size_t size = 0;
    for (const auto& [key, value] : tree) {
        std::size_t option = cf_delimited_field_size(ox::LexOption::kKeyFieldNumber, key.size());
        if (const auto* list = value.list()) {
            std::size_t items = 0;
            for (const std::string& item : *list)
                items += cf_delimited_field_size(ox::LexValue::kItemFieldNumber, item.size());
            option += cf_delimited_field_size(ox::LexOption::kValueFieldNumber, items);
        } else if (const auto* map = value.map()) {
            option += cf_delimited_field_size(ox::LexOption::kMapFieldNumber, wire_size(*map));
        }
        size += cf_delimited_field_size(ox::LexMap::kOptionFieldNumber, option);
    }
    return size;
}

} // namespace

std::size_t cf_reply_sizes_t::lex_map(const cf_config_store_t& store, set_t set, bool show_secrets,
                                      const std::optional<std::string>& section)
{
    const auto weigh = [&] { return wire_size(cf_reply_lex_tree(cf_committed_set(store, set), show_secrets, section)); };
    if (section && section->size() > longest_kept_path)
        return weigh();
    follow(store);
    tree_key_t key(set, show_secrets, section);
    auto found = trees_.find(key);
    if (found == trees_.end()) {
        if (trees_.size() >= kept_trees)
            trees_.clear();
        found = trees_.emplace(std::move(key), weigh()).first;
    }
    return found->second;
}

std::size_t cf_reply_sizes_t::app_config(const cf_config_store_t& store, ox::Application app, bool show_secrets)
{
    follow(store);
    auto found = app_configs_.find({app, show_secrets});
    if (found == app_configs_.end()) {
        ox::AppConfig config;
        cf_copy_app_config(store.active(), app, config, show_secrets);
        found = app_configs_.emplace(std::pair(app, show_secrets), config.ByteSizeLong()).first;
    }
    return found->second;
}

void cf_reply_sizes_t::follow(const cf_config_store_t& store)
{
    // A commit replaces every set.
    if (commits_ != store.commits()) {
        trees_.clear();
        app_configs_.clear();
        commits_ = store.commits();
    }
}

const cf_config_set_t* cf_committed_set(const cf_config_store_t& store, cf_reply_sizes_t::set_t set)
{
    switch (set) {
    case cf_reply_sizes_t::set_t::active:
        return store.active();
    case cf_reply_sizes_t::set_t::defaults:
        return store.defaults();
    case cf_reply_sizes_t::set_t::master:
        return store.master();
    }
    return nullptr;
}

std::size_t cf_delimited_field_size(int number, std::size_t size)
{
    return WireFormatLite::TagSize(number, WireFormatLite::TYPE_BYTES) + WireFormatLite::LengthDelimitedSize(size);
}
