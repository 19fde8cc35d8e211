// Every single-value message type of the configuration schemas converts through
// its own text form when it is a field of a real configuration message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "root_config.pb.h"
#include "rules.pb.h"
#include "vadodor/config/field_lex.h"
#include "vadodor/config/journal.h"
#include "vadodor/config/message_lex.h"

#include <google/protobuf/message.h>
#include <memory>

namespace {

// The first field of `owner` whose message type is `full_name`.
const google::protobuf::FieldDescriptor* field_of_type(const google::protobuf::Descriptor& owner,
                                                       const std::string& full_name)
{
    // Scans fields in declaration order and returns the first whose message type has this full
    // name. Scalar fields have no message type and are skipped; it returns nullptr when nothing
    // matches.
    for (int i = 0; i < owner.field_count(); ++i) {
        const auto* field = owner.field(i);
        if (field->message_type() && field->message_type()->full_name() == full_name)
            return field;
    }
    return nullptr;
}

TEST(MessageFields, RootLogReadsAndWritesItsTarget)
{
    ox::RootConfig root;
    const auto* log = field_of_type(*ox::RootConfig::descriptor(), "ox.Log");
    ASSERT_NE(log, nullptr);
    cf_journal_t journal;
    journal.push_section("Root");
    // The lower-case text is read into Log and written back in its capitalised spelling, with no
    // journal error.
    cf_field_apply_lex(&root, *log, {"syslog:local0"}, journal);
    EXPECT_EQ(cf_field_to_lex(root, *log), (std::vector<std::string>{"Syslog:Local0"}));
    EXPECT_FALSE(journal.has_errors());
}

TEST(MessageFields, EverySingleValueTypeConvertsThroughItsText)
{
    struct case_t {
        const char* type;
        const char* text;
        const char* written;
    };
    // Each text is written loosely and must come back in the converter's own spelling, with case
    // and spacing around colons and parentheses changed.
    const case_t cases[] = {
        {"ox.Log", "stderr:showtimestamp", "Stderr:ShowTimestamp"},
        {"ox.Proxy", "HTTP://10.0.0.1:3128", "http://10.0.0.1:3128"},
        {"ox.InputDivert", "manual (port: 3128 mark: 7)", "Manual (port:3128 mark:7)"},
        {"ox.OutputDivert", "manual(port:8080)", "Manual (port: 8080)"},
        {"ox.Password", "plain(x)", "Plain(x)"},
    };
    const auto& pool = *google::protobuf::DescriptorPool::generated_pool();
    auto& factory = *google::protobuf::MessageFactory::generated_factory();
    for (const auto& c : cases) {
        const auto* converters = cf_find_message_lex(c.type);
        ASSERT_NE(converters, nullptr) << c.type;
        EXPECT_TRUE(converters->takes_last_value);
        // A blank message of the named type is built from the generated pool, so the converter
        // gets the concrete type.
        std::unique_ptr<google::protobuf::Message> value(
            factory.GetPrototype(pool.FindMessageTypeByName(c.type))->New());
        // A throw on refused text becomes a failure naming the type, and the loop goes on with the
        // next case.
        try {
            converters->read({c.text}, *value);
            EXPECT_EQ(converters->write(*value), (std::vector<std::string>{c.written})) << c.type;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.type << ": " << e.what();
        }
    }
    for (const char* type : {"ox.SNMPV3Auth", "ox.SNMPV3Privacy", "ox.LocalUser", "ox.StringPair"})
        EXPECT_NE(cf_find_message_lex(type), nullptr) << type;
    // StringPair also has an element converter; RuleSet and Log do not.
    EXPECT_NE(cf_find_element_lex("ox.StringPair"), nullptr);
    EXPECT_EQ(cf_find_element_lex("ox.RuleSet"), nullptr);
    EXPECT_EQ(cf_find_element_lex("ox.Log"), nullptr);
}

TEST(MessageFields, RuleSetTakesEveryTextAsOneRule)
{
    const auto* converters = cf_find_message_lex("ox.RuleSet");
    ASSERT_NE(converters, nullptr);
    EXPECT_FALSE(converters->takes_last_value);
    ox::RuleSet rules;
    // Each text becomes one rule. Writing normalises the protocol names and spacing and prints the
    // score with two decimals.
    converters->read({"protocol in (HTTP, SMTP): PASS", "total_spam_score gt 0.8: REJECT"}, rules);
    EXPECT_EQ(converters->write(rules),
              (std::vector<std::string>{"protocol in (Http, Smtp) : PASS", "total_spam_score gt 0.80 : REJECT"}));
    // Reading an empty list leaves no rules, so the earlier ones are not kept.
    converters->read({}, rules);
    EXPECT_EQ(rules.rule_size(), 0);
}

} // namespace
