// Conversion between configuration fields and option text values, on a sample
// message with one field of every kind and hint.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "field_sample.pb.h"
#include "tests/common/log_capture.h"
#include "socket.pb.h"
#include "vadodor/config/field_lex.h"
#include "vadodor/config/journal.h"

namespace {

using texts_t = std::vector<std::string>;

// Tests go through helpers that look up a field of the sample message by name, write it as texts
// or apply texts to it, and read back the journal entry for that option.
class FieldLex : public testing::Test
{
protected:
    // Opening the "Sample" section makes every journal key "Sample.<Option>", which entry()
    // depends on.
    FieldLex() { journal_.push_section("Sample"); }

    static const google::protobuf::FieldDescriptor& field(const std::string& name)
    {
        // The result of FindFieldByName is dereferenced directly, so tests must pass names of
        // existing fields.
        return *oxtest::FieldSample::descriptor()->FindFieldByName(name);
    }
    texts_t to_lex(const std::string& name) const { return cf_field_to_lex(sample_, field(name)); }
    void apply(const std::string& name, const texts_t& values)
    {
        cf_field_apply_lex(&sample_, field(name), values, journal_);
    }
    // "<text> (<code>)" of the journal entry of the option, or "none".
    std::string entry(const std::string& option) const
    {
        const auto found = journal_.entries().find("Sample." + option);
        if (found == journal_.entries().end())
            return "none";
        // The code is appended in parentheses after the text, e.g. "... ignored (68)".
        return cf_journal_entry_text(found->second) + " ("
            + std::to_string(cf_journal_entry_code(found->second).value()) + ")";
    }

    oxtest::FieldSample sample_;
    cf_journal_t journal_;
};

// Each field kind has its own text form: time32 600000 ms becomes "10m", size32 2048 becomes
// "2KB", on/off and yes/no flags become words, enum values their names, repeated fields one text
// per item and sockets "address:port".
TEST_F(FieldLex, WritesEveryKindAsItsText)
{
    sample_.set_i32(-5);
    sample_.set_u64(std::numeric_limits<std::uint64_t>::max());
    sample_.set_time32(600000);
    sample_.set_size32(2048);
    sample_.set_real(0.1);
    sample_.set_real32(0.1f);
    sample_.set_onoff(true);
    sample_.set_yesno(false);
    sample_.set_level(ox::LOG_LEVEL_WARNING);
    sample_.mutable_paths()->add_path("/a");
    sample_.mutable_paths()->add_path("/b");
    sample_.mutable_categories()->add_item(ox::UC_DRUGS);
    sample_.mutable_socket()->set_address("10.0.0.1");
    sample_.mutable_socket()->set_port(80);
    *sample_.mutable_sockets()->add_ip() = sample_.socket();
    *sample_.mutable_sockets()->add_ip() = sample_.socket();

    EXPECT_EQ(to_lex("i32"), texts_t{"-5"});
    EXPECT_EQ(to_lex("u64"), texts_t{"18446744073709551615"});
    EXPECT_EQ(to_lex("time32"), texts_t{"10m"});
    EXPECT_EQ(to_lex("size32"), texts_t{"2KB"});
    // Reals are written with enough digits to read back the same value: 0.1 as a double gives 17
    // significant digits and as a float gives 9.
    EXPECT_EQ(to_lex("real"), texts_t{"0.10000000000000001"});
    EXPECT_EQ(to_lex("real32"), texts_t{"0.100000001"});
    EXPECT_EQ(to_lex("onoff"), texts_t{"On"});
    EXPECT_EQ(to_lex("yesno"), texts_t{"No"});
    EXPECT_EQ(to_lex("level"), texts_t{"Warning"});
    EXPECT_EQ(to_lex("text"), texts_t{""});
    EXPECT_EQ(to_lex("fixed"), texts_t{"*"});
    EXPECT_EQ(to_lex("paths"), (texts_t{"/a", "/b"}));
    EXPECT_EQ(to_lex("categories"), texts_t{"Drugs"});
    EXPECT_EQ(to_lex("socket"), texts_t{"10.0.0.1:80"});
    EXPECT_EQ(to_lex("sockets"), (texts_t{"10.0.0.1:80", "10.0.0.1:80"}));

    // Infinities and NaN have the fixed texts "-inf" and "nan".
    sample_.set_real(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(to_lex("real"), texts_t{"-inf"});
    sample_.set_real(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(to_lex("real"), texts_t{"nan"});
}

// For a message type with no conversion, writing gives no texts and applying leaves the field and
// journal untouched; each direction logs one warning naming the type.
TEST_F(FieldLex, UnknownMessageTypesAreLoggedAndLeftAlone)
{
    log_capture_t log;
    EXPECT_TRUE(to_lex("opaque").empty());
    sample_.mutable_opaque()->set_x(1);
    apply("opaque", {"2"});
    EXPECT_EQ(sample_.opaque().x(), 1);
    EXPECT_TRUE(journal_.entries().empty());
    EXPECT_EQ(log.lines(), (texts_t{"Warning: Unknown option type oxtest.Opaque",
                                    "Warning: Unknown config option type oxtest.Opaque"}));
}

// A table row gives the texts applied to one field, the field's text expected afterwards and the
// journal entry text expected for the option.
struct scalar_case_t
{
    const char* field;
    texts_t values;
    texts_t written;  // the field's text afterwards
    std::string entry;  // the journal entry of the option
};

// Lets gtest name a failing parameter by its field and values.
void PrintTo(const scalar_case_t& c, std::ostream* out)
{
    *out << c.field << " " << testing::PrintToString(c.values);
}

class FieldLexScalar : public FieldLex, public testing::WithParamInterface<scalar_case_t>
{
};

// Every field starts from a set value, so that a refused text shows it kept.
TEST_P(FieldLexScalar, SetsTheLastValueOrKeepsTheOldOne)
{
    // The start values are written as "1s" and "1KB" by the time and size fields, which is how the
    // expected texts of refused cases read.
    const auto& c = GetParam();
    sample_.set_i32(3);
    sample_.set_u32(3);
    sample_.set_time32(1000);
    sample_.set_time64(1000);
    sample_.set_size32(1024);
    sample_.set_onoff(false);
    sample_.set_yesno(false);
    sample_.set_level(ox::LOG_LEVEL_DEBUG);
    sample_.set_path("/old");
    sample_.set_text("old");
    sample_.set_real(1);

    // The option name in the journal is the field name with its first letter upper-cased, e.g.
    // "i32" becomes "I32".
    const std::string option = [&] {
        std::string camel = c.field;
        camel[0] = static_cast<char>(std::toupper(camel[0]));
        return camel;
    }();
    apply(c.field, c.values);
    EXPECT_EQ(to_lex(c.field), c.written);
    EXPECT_EQ(entry(option), c.entry);
}

// Several values use the last one and say so; a single bad value refuses the whole list, so
// {"4","x"} keeps 3, not 4; an empty list is reported as "<empty list>"; time32 refuses 50d,
// 4320000000 ms, above the 32-bit maximum 4294967295, which time64 accepts; 4096MB, 4294967296
// bytes, is one byte too large for size32; flags and levels accept other spellings and case; a
// path must be absolute but may be empty; a carriage return refuses text and appears escaped in
// the entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldLexScalar,
    testing::Values(
        scalar_case_t{"i32", {"4", "8"}, {"8"}, "Only the last value \"8\" from list used (70)"},
        scalar_case_t{"i32", {"4", "x"}, {"3"}, "The value \"x\" is invalid, ignored (68)"},
        scalar_case_t{"i32", {}, {"3"}, "The value \"<empty list>\" is invalid, ignored (68)"},
        scalar_case_t{"i32", {"2147483648"}, {"3"}, "The value \"2147483648\" is invalid, ignored (68)"},
        scalar_case_t{"u32", {"-1"}, {"3"}, "The value \"-1\" is invalid, ignored (68)"},
        scalar_case_t{"u32", {"4294967295"}, {"4294967295"}, "none"},
        scalar_case_t{"time32", {"50d"}, {"1s"}, "The value \"50d\" is invalid, ignored (68)"},
        scalar_case_t{"time64", {"50d"}, {"50d"}, "none"},
        scalar_case_t{"size32", {"4096MB"}, {"1KB"}, "The value \"4096MB\" is invalid, ignored (68)"},
        scalar_case_t{"onoff", {"yes"}, {"On"}, "none"},
        scalar_case_t{"yesno", {"TRUE"}, {"Yes"}, "none"},
        scalar_case_t{"yesno", {"maybe"}, {"No"}, "The value \"maybe\" is invalid, ignored (68)"},
        scalar_case_t{"yesno", {}, {"No"}, "The value \"<empty list>\" is invalid, ignored (68)"},
        scalar_case_t{"level", {"warning"}, {"Warning"}, "none"},
        scalar_case_t{"level", {"Info", "Trace"}, {"Debug"}, "The value \"Trace\" is invalid, ignored (68)"},
        scalar_case_t{"path", {"relative"}, {"/old"}, "The value \"relative\" is invalid, ignored (68)"},
        scalar_case_t{"path", {""}, {""}, "none"},
        scalar_case_t{"text", {"a\rb"}, {"old"}, "The value \"a\\rb\" is invalid, ignored (68)"},
        scalar_case_t{"text", {}, {"old"}, "The value \"<empty list>\" is invalid, ignored (68)"},
        scalar_case_t{"real", {"1e-3"}, {"0.001"}, "none"}));

TEST_F(FieldLex, ListsClearSkipEmptyValuesAndKeepWhatPrecedesAFailure)
{
    apply("paths", {"/a", "", "/b"});
    EXPECT_EQ(to_lex("paths"), (texts_t{"/a", "/b"}));
    EXPECT_EQ(entry("Paths"), "none");

    apply("paths", {"/a", "b", "/c"});
    EXPECT_EQ(to_lex("paths"), texts_t{"/a"});
    EXPECT_EQ(entry("Paths"), "The value \"/c\" is invalid, ignored (68)");

    apply("sockets", {"10.0.0.1:80", "nowhere", "10.0.0.2:80"});
    EXPECT_EQ(to_lex("sockets"), texts_t{"10.0.0.1:80"});

    // An empty list still marks the list field as present, with no items.
    sample_.clear_categories();
    apply("categories", {});
    EXPECT_TRUE(sample_.has_categories());
    EXPECT_TRUE(to_lex("categories").empty());
}

// A message field takes the last value with an entry saying so; if that last value is invalid the
// previous message stays, and an empty list leaves an unset field unset.
TEST_F(FieldLex, MessagesUseTheLastValueAndChangeOnlyOnSuccess)
{
    apply("socket", {"10.0.0.1:80", "10.0.0.2:81"});
    EXPECT_EQ(to_lex("socket"), texts_t{"10.0.0.2:81"});
    EXPECT_EQ(entry("Socket"), "Only the last value \"10.0.0.2:81\" from list used (70)");

    apply("socket", {"10.0.0.3:80", "not a socket"});
    EXPECT_EQ(to_lex("socket"), texts_t{"10.0.0.2:81"});
    EXPECT_EQ(entry("Socket"), "The value \"not a socket\" is invalid, ignored (68)");

    sample_.clear_socket();
    apply("socket", {});
    EXPECT_FALSE(sample_.has_socket());
    EXPECT_EQ(entry("Socket"), "The value \"<empty list>\" is invalid, ignored (68)");
}

// Secret values are applied as given but shown as "***" in every journal entry, so logging the
// journal writes none of the secret text.
TEST_F(FieldLex, SecretValuesAreMaskedInTheJournal)
{
    log_capture_t log;
    apply("admin_password", {"first", "second"});
    EXPECT_EQ(sample_.admin_password(), "second");
    EXPECT_EQ(entry("AdminPassword"), "Only the last value \"***\" from list used (70)");
    apply("admin_password", {"bad\nsecret"});
    EXPECT_EQ(entry("AdminPassword"), "The value \"***\" is invalid, ignored (68)");
    journal_.log();
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// A type is a list when its name ends in "List", not when it merely contains it.
TEST(FieldLexListType, NamesEndingInListAreLists)
{
    EXPECT_TRUE(cf_is_list_type("ox.PathList"));
    EXPECT_FALSE(cf_is_list_type("ox.ListOfThings"));
}

} // namespace
