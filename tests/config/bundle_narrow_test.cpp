// A bundle narrowed to a path through a keyed list holds the elements of the
// path's tag alone, found through the set's index of the list: the index
// follows a change of the set, and answering for one tag costs the same for a
// list of 24,000 tags as for one of 1,500. Times are the CPU time of the
// test's process (one thread), the least of a few runs, so that a busy machine
// does not decide.
#include <algorithm>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cf_config_bundle.pb.h"
#include "vadodor/config/bundle_narrow.h"
#include "vadodor/config/config_set.h"

namespace {

constexpr int small_list = 1500;
constexpr int large_list = 16 * small_list;
constexpr int runs = 5;
constexpr int answers_per_run = 200;
// A walk over the list makes the large list cost about 16 times the small one.
constexpr double growth_limit = 4.0;

void add_server(cf_config_set_t& set, const std::string& tag, const std::string& host)
{
    ox::ADLookupConfig& server = *set.bundle().mutable_lookupd()->mutable_ad()->add_item();
    server.set_tag(tag);
    server.set_host(host);
    server.set_port(389);
    server.set_password("secret");
}

// A set whose LookupD.Ad list holds `count` servers.
cf_config_set_t servers(int count)
{
    cf_config_set_t set;
    set.bundle().mutable_lookupd()->set_debug_libldap(true);
    for (int i = 0; i < count; ++i)
        add_server(set, "DirectoryServer_" + std::to_string(i), "dc" + std::to_string(i) + ".example.org");
    return set;
}

// The tag, host and port (when kept) of each element of the narrowed
// LookupD.Ad list, in order.
std::vector<std::string> narrowed_servers(const cf_config_set_t& set, const std::string& path)
{
    const cf::ConfigBundle narrowed = cf_bundle_narrowed(set, path);
    std::vector<std::string> found;
    for (const ox::ADLookupConfig& server : narrowed.lookupd().ad().item())
        found.push_back(server.tag() + " " + server.host() + (server.has_port() ? " " + std::to_string(server.port()) : ""));
    return found;
}

TEST(bundle_narrow_test, a_tag_keeps_its_elements_in_list_order_and_the_index_follows_a_change)
{
    cf_config_set_t set = servers(3);
    add_server(set, "Directory_server_1", "again.example.org");
    using list_t = std::vector<std::string>;
    EXPECT_EQ(narrowed_servers(set, "lookupd.AD.directoryserver1"),
              (list_t{"DirectoryServer_1 dc1.example.org 389", "Directory_server_1 again.example.org 389"}));
    // What the path names of an element, and its key with it.
    EXPECT_EQ(narrowed_servers(set, "LookupD.Ad.DirectoryServer_2.Host"), list_t{"DirectoryServer_2 dc2.example.org"});
    EXPECT_EQ(narrowed_servers(set, "LookupD.Ad.Nobody"), list_t{});
    EXPECT_FALSE(cf_bundle_narrowed(set, "LookupD.Ad.DirectoryServer_0").lookupd().has_debug_libldap());

    add_server(set, "Late", "late.example.org");
    set.bundle().mutable_lookupd()->mutable_ad()->mutable_item()->SwapElements(0, 4);
    EXPECT_EQ(narrowed_servers(set, "LookupD.Ad.Late.Host"), list_t{"Late late.example.org"});
    EXPECT_EQ(narrowed_servers(set, "LookupD.Ad.DirectoryServer_0.Host"), list_t{"DirectoryServer_0 dc0.example.org"});

    // A copy finds its own elements.
    cf_config_set_t copy(set);
    set.bundle().mutable_lookupd()->mutable_ad()->mutable_item(0)->set_host("changed.example.org");
    EXPECT_EQ(narrowed_servers(copy, "LookupD.Ad.Late.Host"), list_t{"Late late.example.org"});
}

// The least CPU time in seconds of a batch of one-tag answers from a set of
// `count` tags.
double least_one_tag_time(int count)
{
    const cf_config_set_t set = servers(count);
    const std::string path = "LookupD.Ad.DirectoryServer_" + std::to_string(count / 2) + ".Host";
    // The first answer builds the set's index, once for the set's life.
    EXPECT_EQ(cf_bundle_narrowed(set, path).lookupd().ad().item_size(), 1);
    double least = std::numeric_limits<double>::max();
    for (int run = 0; run < runs; ++run) {
        const std::clock_t start = std::clock();
        for (int i = 0; i < answers_per_run; ++i)
            cf_bundle_narrowed(set, path);
        least = std::min(least, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return least;
}

TEST(bundle_narrow_test, a_one_tag_answer_costs_the_same_at_any_length_of_the_list)
{
    const double small = least_one_tag_time(small_list);
    const double large = least_one_tag_time(large_list);
    EXPECT_LT(large, growth_limit * small) << small * 1e3 << " ms for " << answers_per_run << " answers from "
                                           << small_list << " tags, " << large * 1e3 << " ms from " << large_list;
}

} // namespace
