// What a configuration reply weighs is known before it is built: for every
// tree, masking and path, and for every component's configuration, the size
// worked out from the kept sizes is the size of the reply as it is built, also
// after a commit replaced the sets. A tree narrowed to a path is what the
// whole tree, masked alike, holds at that path.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "application.pb.h"
#include "common/lex_key.h"
#include "common/lex_map.h"
#include "lexmap.pb.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/journal.h"
#include "vadodor/tasks/config_reply.h"
#include "vadodor/tasks/lexmap_reply.h"
#include "vadodor/tasks/reply_sizes.h"
#include "vadodor_public_ipc.pb.h"

namespace {

// A tree with sub-sections two levels down, a secret, a long list and an
// option whose value is a list.
cf_lex_map_t configuration(int paths)
{
    cf_lex_map_t tree;
    auto& lookupd = tree.get("LookupD").make_map();
    lookupd.get("LogLevel").make_list() = {"Debug"};
    auto& ad = lookupd.get("Ad").make_map();
    auto& srv = ad.get("srv").make_map();
    srv.get("Host").make_list() = {"ad.example"};
    srv.get("Password").make_list() = {std::string(300, 's')};
    ad.get("other").make_map().get("Host").make_list() = {"ad2.example"};
    auto& excluded = tree.get("LinuxGUI").make_map().get("ExcludedPath").make_list();
    for (int i = 0; i < paths; ++i)
        excluded.push_back("/" + std::to_string(i) + std::string(200, 'p'));
    return tree;
}

// What the whole tree holds at a dotted path, as a reader of the whole tree
// finds it: at each level the entry of the path's next name alone, all of an
// entry without options below it.
cf_lex_map_t at_path(const cf_lex_map_t& whole, std::string_view path)
{
    const cf_lex_path_step_t step = cf_lex_path_step(path);
    cf_lex_map_t narrowed;
    const cf_lex_value_t* value = whole.find(step.name);
    if (!value)
        return narrowed;
    if (step.rest && value->map())
        narrowed.append(std::string(step.name), at_path(*value->map(), *step.rest));
    else
        narrowed.append(std::string(step.name), cf_lex_value_t(*value));
    return narrowed;
}

class reply_sizes_test : public testing::Test {
protected:
    void commit(const cf_lex_map_t& tree)
    {
        store_.stage(tree, false);
        ASSERT_FALSE(store_.journal()->has_errors());
        store_.commit();
    }

    // Every set, masking and path: the size known beforehand is the size built.
    void expect_sizes_as_built()
    {
        const std::vector<std::optional<std::string>> sections = {
            std::nullopt, "LookupD", "lookupd", "LookupD.Ad", "LookupD.AD.SRV", "LookupD.Ad.srv.Password",
            "LookupD..Ad.srv", "LookupD.Ad.", "LookupD.LogLevel.more.names", "LinuxGUI", "LinuxGUI.ExcludedPath",
            "LinuxGUI.Nothing", "Nowhere", "", ".", "LookupD.Ad.srv.Host", "lookup_d.ad.Other.host",
            "LookupD.Ad.srv.Password.more", "LookupD.Ad.nothing.Host", "LookupD.Nothing.srv", "Nowhere.LogLevel",
        };
        using set_t = cf_reply_sizes_t::set_t;
        for (const set_t set : {set_t::active, set_t::defaults, set_t::master})
            for (const bool show_secrets : {true, false})
                for (const auto& section : sections) {
                    ox::LexMap built;
                    cf_copy_lex_map(cf_committed_set(store_, set), built, show_secrets, section);
                    EXPECT_EQ(sizes_.lex_map(store_, set, show_secrets, section), built.ByteSizeLong())
                        << section.value_or("(whole)") << (show_secrets ? " shown" : " masked");
                    if (!section)
                        continue;
                    ox::LexMap whole;
                    cf_copy_lex_map(cf_committed_set(store_, set), whole, show_secrets);
                    EXPECT_EQ(cf_lex_map_t(built), at_path(cf_lex_map_t(whole), *section))
                        << *section << (show_secrets ? " shown" : " masked");
                }
    }

    cf_config_store_t store_;
    cf_reply_sizes_t sizes_;
};

TEST_F(reply_sizes_test, every_tree_and_path_weighs_what_it_builds_to_after_every_commit)
{
    commit(configuration(3));
    expect_sizes_as_built();
    // The masked tree is another tree: its password is "***".
    using set_t = cf_reply_sizes_t::set_t;
    EXPECT_LT(sizes_.lex_map(store_, set_t::active, false, "LookupD"), sizes_.lex_map(store_, set_t::active, true, "LookupD"));
    // A list past 127 items and 16 KiB takes longer lengths on the wire.
    commit(configuration(200));
    expect_sizes_as_built();
    // Nothing committed at all, before the first commit, weighs nothing.
    EXPECT_EQ(cf_reply_sizes_t().lex_map(cf_config_store_t(), cf_reply_sizes_t::set_t::active, true, std::nullopt),
              0u);
}

TEST_F(reply_sizes_test, a_configuration_weighs_what_it_builds_to_and_one_that_is_none_throws)
{
    for (const int paths : {3, 200}) {
        commit(configuration(paths));
        for (const ox::Application app : {ox::APP_LOOKUPD, ox::APP_LINUX_GUI})
            for (const bool show_secrets : {true, false}) {
                ox::AppConfig built;
                cf_copy_app_config(store_.active(), app, built, show_secrets);
                EXPECT_EQ(sizes_.app_config(store_, app, show_secrets), built.ByteSizeLong())
                    << paths << " paths, app " << app << (show_secrets ? " shown" : " masked");
            }
    }
    EXPECT_THROW(sizes_.app_config(store_, ox::APP_GENERIC, false), boost::system::system_error);
}

TEST_F(reply_sizes_test, a_lexmap_reply_weighs_what_it_builds_to)
{
    commit(configuration(200));
    for (const std::optional<std::string>& section : {std::optional<std::string>(), std::optional<std::string>("LookupD.Ad")}) {
        const cf_lexmap_selection_t selection{true, true, true, false, section};
        ox::Vadodor2PublicMessage reply;
        reply.set_tag(ox::Vadodor2PublicMessage::GET_LEXMAP_RESPONSE);
        const std::size_t size = selection.reply_size(store_, sizes_, reply);
        selection.fill(store_, reply);
        EXPECT_EQ(size, reply.ByteSizeLong()) << section.value_or("(whole)");
    }
}

} // namespace
