#include "vadodor/tasks/reply_sizes.h"

#include "lexmap.pb.h"
#include "vadodor/config/config_store.h"
#include "vadodor/tasks/config_reply.h"

std::size_t cf_reply_sizes_t::lex_map(const cf_config_store_t& store, const cf_config_set_t* set, bool show_secrets,
                                      const std::optional<std::string>& section)
{
    // The sets of an earlier commit are gone, and a new one may sit where
    // one of them was.
    if (commits_ != store.commits()) {
        trees_.clear();
        commits_ = store.commits();
    }
    auto found = trees_.find({set, show_secrets});
    if (found == trees_.end()) {
        ox::LexMap tree;
        cf_copy_lex_map(set, tree, show_secrets);
        found = trees_.emplace(std::pair(set, show_secrets), cf_lex_tree_sizes_t(tree)).first;
    }
    return found->second.size(section);
}
