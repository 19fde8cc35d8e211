#include "vadodor/tasks/reply_sizes.h"

#include "application.pb.h"
#include "lexmap.pb.h"
#include "vadodor/config/config_store.h"
#include "vadodor/tasks/config_reply.h"

std::size_t cf_reply_sizes_t::lex_map(const cf_config_store_t& store, set_t set, bool show_secrets,
                                      const std::optional<std::string>& section)
{
    follow(store);
    auto found = trees_.find({set, show_secrets});
    if (found == trees_.end()) {
        ox::LexMap tree;
        cf_copy_lex_map(cf_committed_set(store, set), tree, show_secrets);
        found = trees_.emplace(std::pair(set, show_secrets), cf_lex_tree_sizes_t(tree)).first;
    }
    return found->second.size(section);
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
