/*
 * Tests cf_proto_eq and the overridable cf_proto_eq_t comparer on messages of a schema built at
 * run time, so every field kind, an extension and a second message type are available without
 * generated code. The fixture parses the schema text into a FileDescriptorProto, builds it into
 * its own pool and makes messages from text through a DynamicMessageFactory over that pool. The
 * tests show that presence counts, that the order of repeated fields counts, that NaN never
 * equals, that unknown fields are ignored and that an override of compare_field applies at every
 * depth.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include "common/proto_eq.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::TextFormat;

// Every kind of field in one schema, built at run time.
constexpr const char* schema = R"(
  name: "eq_test.proto" package: "t" syntax: "proto2"
  enum_type { name: "Color" value { name: "RED" number: 1 } value { name: "BLUE" number: 2 } }
  message_type {
    name: "Item"
    field { name: "count" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 default_value: "5" }
    field { name: "ratio" number: 2 label: LABEL_OPTIONAL type: TYPE_DOUBLE }
    field { name: "share" number: 3 label: LABEL_OPTIONAL type: TYPE_FLOAT }
    field { name: "name" number: 4 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "data" number: 5 label: LABEL_OPTIONAL type: TYPE_BYTES }
    field { name: "color" number: 6 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".t.Color" }
    field { name: "flag" number: 7 label: LABEL_OPTIONAL type: TYPE_BOOL }
    field { name: "big" number: 8 label: LABEL_OPTIONAL type: TYPE_UINT64 }
    field { name: "tags" number: 9 label: LABEL_REPEATED type: TYPE_STRING }
    field { name: "child" number: 10 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".t.Item" }
    field { name: "children" number: 11 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".t.Item" }
    extension_range { start: 100 end: 200 }
  }
  message_type { name: "Other" }
  extension { name: "note" number: 100 label: LABEL_OPTIONAL type: TYPE_STRING extendee: ".t.Item" }
)";

class proto_eq_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        google::protobuf::FileDescriptorProto file;
        ASSERT_TRUE(TextFormat::ParseFromString(schema, &file));
        // BuildFile returns null if the schema does not resolve; asserting here stops the test
        // before make looks up a type in an empty pool.
        ASSERT_NE(pool_.BuildFile(file), nullptr);
    }

    std::unique_ptr<Message> make(const std::string& text, const char* type = "t.Item")
    {
        std::unique_ptr<Message> message(factory_.GetPrototype(pool_.FindMessageTypeByName(type))->New());
        TextFormat::Parser parser;
        // AllowUnknownField makes the parser skip field names the schema lacks instead of failing.
        parser.AllowUnknownField(true);
        EXPECT_TRUE(parser.ParseFromString(text, message.get())) << text;
        return message;
    }

    bool eq(const std::string& a, const std::string& b) { return cf_proto_eq(*make(a), *make(b)); }

    google::protobuf::DescriptorPool pool_;
    // factory_ is declared after pool_ so it is constructed with a pool that already exists and
    // destroyed before it.
    google::protobuf::DynamicMessageFactory factory_{&pool_};
};

TEST_F(proto_eq_test, EqualWhenEveryPresentFieldIsEqual)
{
    const char* full = R"(count: 1 ratio: 0.5 share: 0.25 name: "n" data: "\001" color: BLUE flag: false big: 7
                          tags: "a" tags: "b" child { name: "c" } children { count: 2 } [t.note]: "x")";
    EXPECT_TRUE(eq(full, full));
    EXPECT_TRUE(eq("", ""));
    // Zero and negative zero compare equal because doubles are compared by value.
    EXPECT_TRUE(eq("ratio: 0", "ratio: -0"));
}

TEST_F(proto_eq_test, UnequalCases)
{
    // Each pair is checked in both orders, since either side may be the one holding the field. A
    // field set to its default or to false still differs from an unset one, and an empty child
    // differs from no child.
    const std::pair<const char*, const char*> cases[] = {
        {"count: 5", ""},                                  // set to its default is not unset
        {"flag: false", ""},
        {"count: 1", "count: 2"},
        {"big: 18446744073709551615", "big: 1"},
        {"share: 0.5", "share: 0.25"},
        {"name: \"a\"", "name: \"A\""},
        {"data: \"\\000\"", "data: \"\""},
        {"color: RED", "color: BLUE"},
        {"tags: \"a\" tags: \"b\"", "tags: \"b\" tags: \"a\""},  // order counts
        {"tags: \"a\"", "tags: \"a\" tags: \"a\""},
        {"child { }", ""},
        {"child { count: 1 }", "child { count: 2 }"},
        {"children { name: \"x\" }", "children { name: \"y\" }"},
        {"[t.note]: \"x\"", ""},
        {"[t.note]: \"x\"", "[t.note]: \"y\""},
        {"count: 1", "name: \"1\""},
    };
    for (const auto& [a, b] : cases) {
        EXPECT_FALSE(eq(a, b)) << a << " vs " << b;
        EXPECT_FALSE(eq(b, a)) << b << " vs " << a;
    }
}

TEST_F(proto_eq_test, NanDiffersFromItselfAndUnknownFieldsAreIgnored)
{
    auto nan = make("");
    // A message holding NaN is unequal even to itself.
    nan->GetReflection()->SetDouble(nan.get(), nan->GetDescriptor()->FindFieldByName("ratio"), std::nan(""));
    EXPECT_FALSE(cf_proto_eq(*nan, *nan));

    auto known = make("count: 1");
    auto with_unknown = make("count: 1");
    // Field 50 is not in the schema, so the varint goes into the unknown field set, which the
    // comparison skips.
    with_unknown->GetReflection()->MutableUnknownFields(with_unknown.get())->AddVarint(50, 3);
    EXPECT_TRUE(cf_proto_eq(*known, *with_unknown));
}

TEST_F(proto_eq_test, DifferentTypesAreNeverEqual)
{
    // Empty t.Item and t.Other messages still differ because their types differ.
    EXPECT_FALSE(cf_proto_eq(*make(""), *make("", "t.Other")));
}

// Names compared ignoring case, at any depth.
class case_blind_eq_t : public cf_proto_eq_t {
public:
    // Only fields named name are compared differently; every other field goes to the base class,
    // whose recursion into child and children calls this override again.
    bool compare_field(const Message& a, const Message& b, const FieldDescriptor* field) override
    {
        if (field->name() != "name")
            return cf_proto_eq_t::compare_field(a, b, field);
        return strcasecmp(a.GetReflection()->GetString(a, field).c_str(),
                          b.GetReflection()->GetString(b, field).c_str()) == 0;
    }
};

TEST_F(proto_eq_test, OverrideAppliesAtEveryDepth)
{
    // Names that differ only in case, at the top and two levels down, are unequal to the default
    // comparer and equal to the case-blind one, while a real difference deep down still counts.
    auto a = make(R"(name: "a" child { children { name: "deep" } })");
    auto b = make(R"(name: "A" child { children { name: "DEEP" } })");
    EXPECT_FALSE(cf_proto_eq(*a, *b));
    EXPECT_TRUE(case_blind_eq_t().equal(*a, *b));
    auto c = make(R"(name: "A" child { children { name: "other" } })");
    EXPECT_FALSE(case_blind_eq_t().equal(*a, *c));
}

} // namespace
