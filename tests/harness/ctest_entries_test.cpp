// Every ctest entry of the build (test programs and their shards, the tiny
// benchmark runs, the corpus replays) has a time limit far below CI's.
#include <gtest/gtest.h>

#include <sstream>

// Boost's JSON reader still includes <boost/bind.hpp>, which otherwise prints a
// deprecation note into the build log; no placeholder is used here.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "tests/support/program.h"

namespace {

TEST(ctest_entries, every_entry_has_a_time_limit_of_at_most_900_s)
{
    const program_result_t shown = run_program({ORVEX_CTEST, "--show-only=json-v1", "--test-dir", ORVEX_BINARY_DIR});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::istringstream json(shown.out);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(json, tree);
    const auto& tests = tree.get_child("tests");
    EXPECT_FALSE(tests.empty());
    for (const auto& [unused, test] : tests) {
        double timeout = 0;
        if (const auto properties = test.get_child_optional("properties")) {
            for (const auto& [unused_key, property] : *properties) {
                if (property.get<std::string>("name") == "TIMEOUT")
                    timeout = property.get<double>("value");
            }
        }
        EXPECT_GT(timeout, 0) << test.get<std::string>("name");
        EXPECT_LE(timeout, 900) << test.get<std::string>("name");
    }
}

}  // namespace
