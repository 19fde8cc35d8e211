#pragma once
// Helpers shared by the rule language tests.

#include <string>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "common/rule_parse.h"
#include "common/rule_print.h"
#include "rules.pb.h"

// A rule set from the text format of the messages. Partial messages are taken:
// an IP list of a condition with a list file has its lists only once read.
inline ox::RuleSet cf_test_rules(const std::string& text_format)
{
    google::protobuf::TextFormat::Parser parser;
    parser.AllowPartialMessage(true);
    ox::RuleSet rules;
    EXPECT_TRUE(parser.ParseFromString(text_format, &rules)) << text_format;
    return rules;
}

// What the printer writes for rules reads back to the same rules.
inline void cf_test_expect_round_trip(const ox::RuleSet& rules)
{
    const cf_lex_texts_t texts = cf_to_lex(rules);
    ox::RuleSet read;
    try {
        cf_from_lex(texts, &read);
    } catch (const std::exception& error) {
        ADD_FAILURE() << rules.ShortDebugString() << " printed " << texts.front() << ": "
                      << error.what();
        return;
    }
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(read, rules))
        << rules.ShortDebugString() << " printed " << texts.front();
}
