// A keyed list costs in proportion to its length: filling a list of 16n tags
// from an option tree, removing them again, and writing them into an INI
// document as sub-sections take about sixteen times what n tags take, not
// 256. Times are the thread's CPU time, the least of runs taken by turns for
// both lengths, and the lengths lie so far apart that a busy machine, which
// may stretch a run several times over, does not decide.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/lex_map.h"
#include "common/log.h"
#include "lookupd_config.pb.h"
#include "vadodor/config/config_lex.h"
#include "vadodor/config/ini_file.h"
#include "vadodor/config/journal.h"

namespace {

constexpr int small_list = 1500;
constexpr int large_list = 16 * small_list;
constexpr int most_runs = 5;
// Linear steps give about 16, and up to 70 with every core of the machine
// busy (the large list no longer fits the caches); a step that walks the
// list once per tag gives 256 or more.
constexpr double growth_limit = 128.0;
// At 24,000 tags such a walk takes half a minute a run, linear steps a
// tenth of a second: runs of the large list past this tell nothing more.
constexpr std::chrono::seconds large_runs_budget {10};

std::chrono::nanoseconds thread_cpu_time()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Tags longer than a short string, as administrators name servers.
std::string tag(int i)
{
    return "DirectoryServer_" + std::to_string(i);
}

// LookupD's tree with `count` tags of the Ad list, each holding one option,
// or, with `remove`, each tag nil (the element goes).
cf_lex_map_t lookupd_tree(int count, bool remove)
{
    cf_lex_map_t tree;
    cf_lex_map_t& elements = tree.get("Ad").make_map();
    for (int i = 0; i < count; ++i) {
        cf_lex_value_t& element = elements.get(tag(i));
        if (!remove)
            element.make_map().get("Host").make_list() = {"dc" + std::to_string(i) + ".example.org"};
    }
    return tree;
}

struct operation_t {
    const char* name;
    // Prepares what the operation works on for `count` tags, and returns the
    // step to time on it.
    std::function<std::function<void()>(int count)> prepare;
};

// The CPU time of one run of the operation for `count` tags.
std::chrono::nanoseconds run_time(const operation_t& operation, int count)
{
    const std::function<void()> step = operation.prepare(count);
    const auto start = thread_cpu_time();
    step();
    return thread_cpu_time() - start;
}

struct least_times_t {
    std::chrono::nanoseconds small = std::chrono::nanoseconds::max();
    std::chrono::nanoseconds large = std::chrono::nanoseconds::max();
};

// The least CPU times of the operation for both lengths, run by turns, so
// that a busy spell of the machine meets both alike: runs go on while the
// least times show a growth above the limit, at most a few times and within
// the large list's budget.
least_times_t least_times(const operation_t& operation)
{
    least_times_t least;
    std::chrono::nanoseconds spent {0};
    for (int run = 0; run < most_runs && spent < large_runs_budget; ++run) {
        least.small = std::min(least.small, run_time(operation, small_list));
        const std::chrono::nanoseconds large = run_time(operation, large_list);
        spent += large;
        least.large = std::min(least.large, large);
        if (least.large.count() < growth_limit * least.small.count())
            break;
    }
    return least;
}

// Applies the tree to the configuration, with a journal of its own.
void apply(const cf_lex_map_t& tree, ox::LookupDConfig& config)
{
    cf_journal_t journal;
    cf_message_from_lex(tree, config, journal);
}

const operation_t operations[] = {
    {"fill a list from an option tree",
     [](int count) {
         auto tree = std::make_shared<cf_lex_map_t>(lookupd_tree(count, false));
         auto config = std::make_shared<ox::LookupDConfig>();
         return [tree, config] { apply(*tree, *config); };
     }},
    {"remove every element of a list",
     [](int count) {
         auto config = std::make_shared<ox::LookupDConfig>();
         apply(lookupd_tree(count, false), *config);
         auto tree = std::make_shared<cf_lex_map_t>(lookupd_tree(count, true));
         return [tree, config] {
             apply(*tree, *config);
             EXPECT_EQ(config->ad().item_size(), 0);
         };
     }},
    {"write the list's sub-sections into an INI document",
     [](int count) {
         auto tree = std::make_shared<cf_lex_map_t>();
         tree->get("LookupD").make_map() = lookupd_tree(count, false);
         auto document = std::make_shared<cf_ini_file_t>();
         return [tree, document] { document->apply(*tree); };
     }},
};

TEST(keyed_list_scale_test, applying_a_keyed_list_costs_in_proportion_to_its_length)
{
    // The document logs each step at Debug: thousands of lines, and no finding.
    const int level = cf_log_t::level_;
    cf_log_t::level_ = cf_log_t::Warning;
    for (const operation_t& operation : operations) {
        const least_times_t least = least_times(operation);
        const double small = least.small.count();
        const double large = least.large.count();
        EXPECT_LT(large, growth_limit * small)
            << operation.name << ": " << small / 1e6 << " ms for " << small_list << " tags, " << large / 1e6
            << " ms for " << large_list;
    }
    cf_log_t::level_ = level;
}

} // namespace
