/*
 * Checks the text form of ox::ConnectionMatch. It is a brace-enclosed triple of executable path,
 * address and port, where each field may be an asterisk meaning unset. Strings are quoted with
 * single or double quotes, and a doubled quote stands for one. The written form always uses double
 * quotes.
 */
#include "common/lex_connection_match.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include "common/lex_quote.h"
#include "connection_match.pb.h"
#include "tests/common/lex_test.h"

namespace {

TEST(LexConnectionMatch, ReadsQuotedFieldsAndWildcards)
{
    const struct {
        const char* text;
        const char* exe_path; // null: unset
        const char* address;
        int port; // -1: unset
        const char* written;
    } accepted[] = {
        {"{'/usr/bin/curl', '10.0.0.1', 443}", "/usr/bin/curl", "10.0.0.1", 443,
            R"({"/usr/bin/curl", "10.0.0.1", 443})"},
        {" { * , * , * } ", nullptr, nullptr, -1, "{*, *, *}"},
        {"{'/opt/a b', *, 80}", "/opt/a b", nullptr, 80, R"({"/opt/a b", *, 80})"},
        {"{'it''s', *, *}", "it's", nullptr, -1, R"({"it's", *, *})"},
        {R"({"say ""hi""", '"', 0})", R"(say "hi")", "\"", 0, R"({"say ""hi""", """", 0})"},
        {R"({"", *, 00080})", "", nullptr, 80, R"({"", *, 80})"},
    };
    // Leading zeros in the port are dropped, so 00080 becomes 80, and an empty quoted path counts
    // as set, not unset.
    for (const auto& c : accepted) {
        const auto match = cf_test_read<ox::ConnectionMatch>(c.text);
        EXPECT_EQ(match.has_exe_path(), c.exe_path != nullptr) << c.text;
        EXPECT_EQ(match.exe_path(), c.exe_path ? c.exe_path : "") << c.text;
        EXPECT_EQ(match.has_address(), c.address != nullptr) << c.text;
        EXPECT_EQ(match.address(), c.address ? c.address : "") << c.text;
        EXPECT_EQ(match.has_port(), c.port >= 0) << c.text;
        EXPECT_EQ(match.port(), c.port >= 0 ? std::uint32_t(c.port) : 0u) << c.text;
        EXPECT_EQ(cf_test_write(match), c.written) << c.text;
        cf_test_expect_round_trip(match);
    }
}

TEST(LexConnectionMatch, RefusesOtherForms)
{
    // Refused: too few fields, a missing brace, an unquoted path, mismatched quotes, a raw line
    // feed, a stray quote, trailing text and a space inside the port.
    for (const char* text : {"{*, *}", "{*, *, *", "*, *, *}", "{/bin/sh, *, *}", "{'a\", *, *}",
             "{'a\nb', *, *}", "{'a'', *, *}", "{*, *, *} x", "{*, *, 8 0}"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::ConnectionMatch>(text)) << text;
    // An empty port or an out-of-range 70000 fails in the number conversion instead, so it throws
    // bad_lexical_cast.
    EXPECT_THROW(cf_test_read<ox::ConnectionMatch>("{*, *, }"), boost::bad_lexical_cast);
    EXPECT_THROW(cf_test_read<ox::ConnectionMatch>("{*, *, 70000}"), boost::bad_lexical_cast);
    cf_test_expect_refuses_lines<ox::ConnectionMatch>("{*, *, *}");

    ox::ConnectionMatch line_feed;
    line_feed.set_exe_path("a\nb");
    // A path holding a line feed can be written, but the written text is refused on reading.
    EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::ConnectionMatch>(cf_test_write(line_feed)));
}

TEST(LexQuote, UnquotesPairsOfTheOpeningQuoteOnly)
{
    // Inside single quotes only '' collapses; a pair of the other quote is left as two characters.
    EXPECT_EQ(cf_lex_unquote(R"('a''b""c')"), R"(a'b""c)");
    EXPECT_EQ(cf_lex_unquote(R"("a""b''c")"), R"(a"b''c)");
    // The six quotes are an opening quote, two doubled pairs and a closing quote, which leaves two
    // quotes.
    EXPECT_EQ(cf_lex_unquote(R"("""""")"), R"("")");
    EXPECT_EQ(cf_lex_quote("it's \"x\""), R"("it's ""x""")");
}

} // namespace
