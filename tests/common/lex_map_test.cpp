/*
 * Tests cf_lex_map_t, an ordered tree of option keys. Keys compare as cf_lex_key_eq does, and each
 * value may be nil, a list, a map, or both a list and a map. The tree converts to and from the
 * ox::LexMap message, which is built here with two helpers. The tests cover lookup, merging on
 * load, wire round trips, equality, deep copies and self-assignment.
 */
#include "common/lex_map.h"

#include <gtest/gtest.h>

#include "lexmap.pb.h"

namespace {

using list_t = cf_lex_value_t::list_t;

// Appends one option whose value is a list of the given items; an empty list still creates the
// value message.
void add_list(ox::LexMap* wire, const std::string& key, const list_t& items)
{
    auto* option = wire->add_option();
    option->set_key(key);
    auto* value = option->mutable_value();
    for (const auto& item : items)
        value->add_item(item);
}

// Appends one option with a nested map and returns that map so that callers can fill it.
ox::LexMap* add_map(ox::LexMap* wire, const std::string& key)
{
    auto* option = wire->add_option();
    option->set_key(key);
    return option->mutable_map();
}

TEST(LexMap, GetFindsEqualKeyOrAppendsNilEntry)
{
    cf_lex_map_t tree;
    tree.get("LogLevel").make_list().push_back("Debug");
    // Lookups by any equal spelling reach the same entry, and the first spelling is the one kept
    // as the key.
    EXPECT_EQ(&tree.get("log_level"), tree.find("LOG_LEVEL"));
    EXPECT_EQ(tree.keys(), std::vector<std::string> {"LogLevel"});

    // get on a missing key appends a nil entry at the end, while find returns null for it.
    cf_lex_value_t& added = tree.get("update_interval");
    EXPECT_EQ(added.list(), nullptr);
    EXPECT_EQ(added.map(), nullptr);
    EXPECT_EQ(tree.keys(), (std::vector<std::string> {"LogLevel", "update_interval"}));
    EXPECT_EQ(tree.find("Missing"), nullptr);
}

TEST(LexMap, AssignMergesEqualKeysIntoTheFirstEntry)
{
    ox::LexMap wire;
    add_list(&wire, "A", {"1", "2"});
    add_list(&wire, "a", {"3"});
    add_list(add_map(&wire, "Section"), "Old", {"x"});
    add_list(add_map(&wire, "section"), "New", {"y"});
    add_list(&wire, "Both", {"v"});
    add_list(add_map(&wire, "both"), "Inner", {"w"});

    // When loading from the wire, lists under equal keys are concatenated in order ("1", "2",
    // "3"). A later map replaces an earlier one. A list and a map under equal keys end up together
    // in one value.
    const cf_lex_map_t tree(wire);
    ASSERT_EQ(tree.keys(), (std::vector<std::string> {"A", "Section", "Both"}));
    EXPECT_EQ(*tree.find("A")->list(), (list_t {"1", "2", "3"}));
    // A later map for an equal key replaces the earlier one.
    EXPECT_EQ(tree.find("Section")->map()->keys(), std::vector<std::string> {"New"});
    const cf_lex_value_t& both = *tree.find("Both");
    ASSERT_NE(both.list(), nullptr);
    ASSERT_NE(both.map(), nullptr);

    // On the wire a value with both is sent with its list only.
    ox::LexMap back;
    // The wire keeps one entry per key. For Both, only the list is sent, so the nested map is
    // lost.
    tree.to_proto(&back);
    ASSERT_EQ(back.option_size(), 3);
    EXPECT_TRUE(back.option(2).has_value());
    EXPECT_FALSE(back.option(2).has_map());
}

TEST(LexMap, WireRoundTripKeepsOrderNilEmptyListsAndEmptyMaps)
{
    cf_lex_map_t tree;
    tree.get("Zeta").make_list() = {"1", ""};
    tree.get("Empty").make_list();
    tree.get("Nil");
    auto& nested = tree.get("Alpha").make_map();
    nested.get("Inner").make_list().push_back("x");
    nested.get("EmptyMap").make_map();

    ox::LexMap wire;
    tree.to_proto(&wire);
    ASSERT_TRUE(wire.IsInitialized());
    // Entry 2 is Nil and carries neither a value nor a map. Entry 1 is the empty list, which still
    // has a value, so nil and empty survive as distinct.
    EXPECT_FALSE(wire.option(2).has_value() || wire.option(2).has_map());
    EXPECT_TRUE(wire.option(1).has_value());
    EXPECT_EQ(cf_lex_map_t(wire), tree);
    EXPECT_EQ(cf_lex_map_t(wire).keys(), tree.keys());
}

// Key spelling is folded in comparisons, but values compare case-sensitively, order matters, and
// nil differs from a list.
TEST(LexMap, EqualityFoldsKeysButNotValuesAndKeepsOrder)
{
    cf_lex_map_t base;
    base.get("LogLevel").make_list().push_back("Debug");
    base.get("Log").make_list().push_back("Auto");

    cf_lex_map_t spelled;
    spelled.get("log_level").make_list().push_back("Debug");
    spelled.get("LOG").make_list().push_back("Auto");
    EXPECT_EQ(base, spelled);

    cf_lex_map_t value_case;
    value_case.get("LogLevel").make_list().push_back("debug");
    value_case.get("Log").make_list().push_back("Auto");
    EXPECT_FALSE(base == value_case);

    cf_lex_map_t reordered;
    reordered.get("Log").make_list().push_back("Auto");
    reordered.get("LogLevel").make_list().push_back("Debug");
    EXPECT_FALSE(base == reordered);

    cf_lex_map_t nil_versus_empty;
    nil_versus_empty.get("LogLevel");
    nil_versus_empty.get("Log").make_list().push_back("Auto");
    EXPECT_FALSE(base == nil_versus_empty);
}

TEST(LexMap, CopiesAreDeepAndAppendsKeepDuplicates)
{
    cf_lex_map_t inner;
    inner.get("Key").make_list().push_back("old");
    cf_lex_map_t tree;
    // append keeps both entries even though their keys are equal, and stores a copy of inner.
    // Changing inner afterwards leaves "old" in the tree.
    tree.append("Section", inner);
    tree.append("section", cf_lex_value_t(list_t {"x"}));
    inner.get("Key").list()->front() = "new";

    // Copying the tree is deep: a change in the copy does not reach the original.
    cf_lex_map_t copy = tree;
    copy.find("Section")->map()->find("Key")->list()->front() = "changed";
    EXPECT_EQ(tree.find("Section")->map()->find("Key")->list()->front(), "old");
    EXPECT_EQ(tree.size(), 2u);

    // Assigning a value from inside its own tree replaces it with a copy.
    cf_lex_value_t& section = tree.get("Section");
    // The source lives inside the value being replaced. The list "old" still arrives intact, and
    // the old map is gone.
    section = *section.map()->find("Key");
    EXPECT_EQ(*section.list(), list_t {"old"});
    EXPECT_EQ(section.map(), nullptr);
}

} // namespace
