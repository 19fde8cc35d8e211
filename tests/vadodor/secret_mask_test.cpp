// What an untrusted client sees of a configuration: the lines that rules
// took from list files are masked, the rest of the rule stays readable.
#include <gtest/gtest.h>

#include "common/rule_parse.h"
#include "rules.pb.h"
#include "vadodor/secret_mask.h"

namespace {

TEST(secret_mask, lines_read_from_a_rule_list_file_are_masked)
{
    ox::RuleSet rules;
    cf_rule_parse("user in file('/root/users') : PASS; user in (\"alice\") : PASS", rules);
    // As the list loader fills it from the file.
    ox::StringList& loaded = *rules.mutable_rule(0)->mutable_condition(0)->mutable_user_in_list();
    loaded.add_item("root-only line");
    loaded.add_item("another");

    cf_mask_secrets(rules);
    const ox::RuleCondition& from_file = rules.rule(0).condition(0);
    EXPECT_EQ(from_file.user_in_list().item_size(), 2);
    for (const std::string& item : from_file.user_in_list().item())
        EXPECT_EQ(item, "***");
    EXPECT_EQ(from_file.list_file(), "/root/users");
    EXPECT_EQ(rules.rule(1).condition(0).user_in_list().item(0), "alice");
}

} // namespace
