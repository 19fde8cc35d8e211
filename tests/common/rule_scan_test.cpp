/*
 * Tests cf_rule_scan, which cuts rule text into tokens and hands each to a callback as a kind and
 * two pointers into the text. RT_END, with null pointers, comes after the last token. scan()
 * gathers the tokens. When given a failure string, it expects the scan to throw
 * EC_INVALID_OPTION_VALUE and keeps the message; otherwise any throw fails the test. Spaces are
 * delivered as tokens, the longest match wins at each place, and the error names the first
 * character that begins no token. cf_rule_token_value turns one string or word token into its
 * value.
 */
#include "common/rule_scan.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "common/error.h"
#include "lex_test.h"

namespace {

using tokens_t = std::vector<std::pair<cf_rule_token_t, std::string>>;

// The tokens of text up to RT_END (which is not listed), or up to the failure.
tokens_t scan(const std::string& text, std::string* failure = nullptr)
{
    tokens_t tokens;
    bool ended = false;
    try {
        cf_rule_scan(text.data(), text.data() + text.size(),
            [&](cf_rule_token_t kind, const char* begin, const char* end) {
                // RT_END is not stored; ended proves that it arrived.
                if (kind == RT_END) {
                    EXPECT_EQ(begin, nullptr);
                    EXPECT_EQ(end, nullptr);
                    ended = true;
                    return;
                }
                tokens.emplace_back(kind, std::string(begin, end));
            });
    } catch (const boost::system::system_error& error) {
        // Every scan failure carries the project code for an invalid option value.
        EXPECT_EQ(error.code(), cf_make_error_code(ox::EC_INVALID_OPTION_VALUE));
        if (failure)
            *failure = error.what();
        else
            ADD_FAILURE() << text << ": " << error.what();
        return tokens;
    }
    EXPECT_TRUE(ended) << text;
    // Reaching here with failure given means an expected failure did not happen.
    if (failure)
        ADD_FAILURE() << text << " scanned without failure";
    return tokens;
}

// The context goes through a C string inside the exception, so a NUL
// character ends it there.
std::string failure_text(char c)
{
    const std::string context = std::string("invalid token: \"") + c + '"';
    // For '\0', c_str() stops before the character, so the expected message ends at the opening
    // quote, with no closing one.
    return std::string(context.c_str()) + ": Invalid option value";
}

TEST(RuleScan, CutsTextIntoLongestTokens)
{
    // The explicit length keeps the NUL inside the quoted string.
    const std::string nul_string("'a\0b'", 5);
    const std::vector<std::pair<std::string, tokens_t>> cases {
        {"", {}},
        {"   ", {{RT_SPACE, "   "}}},
        {" \t\r\n", {{RT_SPACE, " \t\r\n"}}},
        {"SNI_Host", {{RT_SNI_HOST, "SNI_Host"}}},
        {"Sni_HOST", {{RT_SNI_HOST, "Sni_HOST"}}},
        {"snihost", {{RT_SNI_HOST, "snihost"}}},
        {"sni__host", {{RT_WORD, "sni__host"}}},
        {"s_nihost", {{RT_WORD, "s_nihost"}}},
        {"Copyright_Notice", {{RT_OWNERS_NOTICE, "Copyright_Notice"}}},
        {"temp_fail", {{RT_TEMPFAIL, "temp_fail"}}},
        {"_Match", {{RT_MATCH_VAR, "_Match"}}},
        {"_value", {{RT_VALUE_VAR, "_value"}}},
        {"_matchx", {{RT_WORD, "_matchx"}}},
        {"_", {{RT_WORD, "_"}}},
        {"in(", {{RT_IN, "in"}, {RT_LPAREN, "("}}},
        {"inx", {{RT_WORD, "inx"}}},
        {"infile", {{RT_WORD, "infile"}}},
        {"protocolin", {{RT_WORD, "protocolin"}}},
        {"http.a", {{RT_WORD, "http.a"}}},
        {"a@b a.b", {{RT_WORD, "a@b"}, {RT_SPACE, " "}, {RT_WORD, "a.b"}}},
        {"a.0.0.0", {{RT_WORD, "a.0.0.0"}}},
        {"a.0.0.0/8", {{RT_IP, "a.0.0.0/8"}}},
        {"0.0.0.ff", {{RT_IP, "0.0.0.ff"}}},
        {"'it''s'", {{RT_STRING, "'it''s'"}}},
        {"\"a\"\"b\"", {{RT_STRING, "\"a\"\"b\""}}},
        {"\"\"", {{RT_STRING, "\"\""}}},
        {"'a\"\tb'", {{RT_STRING, "'a\"\tb'"}}},
        {nul_string, {{RT_STRING, nul_string}}},
        {"0 1 0. 1. 0.25 1.00",
            {{RT_NUMBER, "0"}, {RT_SPACE, " "}, {RT_NUMBER, "1"}, {RT_SPACE, " "},
                {RT_NUMBER, "0."}, {RT_SPACE, " "}, {RT_NUMBER, "1."}, {RT_SPACE, " "},
                {RT_NUMBER, "0.25"}, {RT_SPACE, " "}, {RT_NUMBER, "1.00"}}},
        {"100", {{RT_NUMBER, "1"}, {RT_NUMBER, "0"}, {RT_NUMBER, "0"}}},
        {"1.01", {{RT_NUMBER, "1.0"}, {RT_NUMBER, "1"}}},
        {"1.000", {{RT_NUMBER, "1.00"}, {RT_NUMBER, "0"}}},
        {"1e5", {{RT_NUMBER, "1"}, {RT_WORD, "e5"}}},
        {"192.168.1.1", {{RT_IP, "192.168.1.1"}}},
        {"10.0.0.0/8", {{RT_IP, "10.0.0.0/8"}}},
        {"::", {{RT_IP, "::"}}},
        {"::1", {{RT_IP, "::1"}}},
        {"FE80::1/64", {{RT_IP, "FE80::1/64"}}},
        {"1:2:3:4:5:6:7:8", {{RT_IP, "1:2:3:4:5:6:7:8"}}},
        {"::ffff:1.2.3.4", {{RT_IP, "::ffff:1.2.3.4"}}},
        {"1:2:3:4:5:6:7:8.1.2.3", {{RT_IP, "1:2:3:4:5:6:7:8.1.2.3"}}},
        {"1.2.3.4/999", {{RT_IP, "1.2.3.4/999"}}},
        {"256.1.1.1", {{RT_IP, "256.1.1.1"}}},
        {"1234567::", {{RT_IP, "1234567::"}}},
        {"1::2::3", {{RT_IP, "1::2"}, {RT_IP, "::3"}}},
        {"1:::", {{RT_IP, "1::"}, {RT_COLON, ":"}}},
        {"::::", {{RT_IP, "::"}, {RT_IP, "::"}}},
        {",:;=()+{}",
            {{RT_COMMA, ","}, {RT_COLON, ":"}, {RT_SEMICOLON, ";"}, {RT_EQUAL, "="},
                {RT_LPAREN, "("}, {RT_RPAREN, ")"}, {RT_PLUS, "+"}, {RT_LBRACE, "{"},
                {RT_RBRACE, "}"}}},
        {"a\tb", {{RT_WORD, "a"}, {RT_SPACE, "\t"}, {RT_WORD, "b"}}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(scan(text), expected) << text;
}

TEST(RuleScan, ReportsTheFirstCharacterThatBeginsNoToken)
{
    // Tokens before the bad character are still delivered. An unclosed string, or one crossing a
    // line break, fails at its opening quote. After a number, 2 to 9 fail (12 at 2, 1.5 at 5,
    // 0.999 at its third 9), and so does the port after an address. Only space, tab, CR and LF
    // count as space, so \v fails. A byte outside ASCII begins no token.
    const std::vector<std::tuple<std::string, tokens_t, char>> cases {
        {"x-y", {{RT_WORD, "x"}}, '-'},
        {"my-host", {{RT_WORD, "my"}}, '-'},
        {"#", {}, '#'},
        {"'never closed", {}, '\''},
        {"\"line\nbreak\"", {}, '"'},
        {"'a''", {{RT_STRING, "'a'"}}, '\''},
        {"1.2.3", {{RT_NUMBER, "1."}}, '2'},
        {"1.5", {{RT_NUMBER, "1."}}, '5'},
        {"12", {{RT_NUMBER, "1"}}, '2'},
        {"0.999", {{RT_NUMBER, "0.99"}}, '9'},
        {".5", {}, '.'},
        {"10.0.0.1:80", {{RT_IP, "10.0.0.1"}, {RT_COLON, ":"}}, '8'},
        {"1:2:3:4:5:6:1.2.3.4", {{RT_NUMBER, "1"}, {RT_COLON, ":"}}, '2'},
        {"a\vb", {{RT_WORD, "a"}}, '\v'},
        {std::string("a\0", 2), {{RT_WORD, "a"}}, '\0'},
        {"\xc3\xa9", {}, '\xc3'},
    };
    for (const auto& [text, before, bad] : cases) {
        std::string failure;
        EXPECT_EQ(scan(text, &failure), before) << text;
        EXPECT_EQ(failure, failure_text(bad)) << text;
    }
}

TEST(RuleScan, TokensCoverTheTextWithoutGaps)
{
    // Space tokens are delivered too, so joining the token texts gives back the input exactly.
    const std::string text = "protocol not in (HTTP), src_ip in (10.0.0.0/8, ::1) : REJECT 'it''s'";
    std::string joined;
    for (const auto& token : scan(text))
        joined += token.second;
    EXPECT_EQ(joined, text);
}

TEST(RuleScan, TokenValueOfStringsAndWords)
{
    // A string loses its quotes, and a doubled quote of the enclosing kind becomes one, while the
    // other kind stays doubled. A word is returned as written. Anything other than exactly one
    // string or word token throws: empty text, an unclosed string, two tokens, a number, or
    // trailing space.
    auto value = [](const std::string& text) {
        return cf_rule_token_value(text.data(), text.data() + text.size());
    };
    EXPECT_EQ(value("'it''s'"), "it's");
    EXPECT_EQ(value("\"a\"\"b\""), "a\"b");
    EXPECT_EQ(value("'a\"\"b'"), "a\"\"b");
    EXPECT_EQ(value("\"\""), "");
    EXPECT_EQ(value("LinuxFirewall.Blacklist"), "LinuxFirewall.Blacklist");
    for (const std::string bad : {"", "'open", "a-b", "1", "'a' ", "a'"})
        EXPECT_INVALID_OPTION_VALUE(value(bad)) << bad;
}

TEST(RuleScan, CallbackExceptionEndsTheScan)
{
    const std::string text = "a b c";
    int calls = 0;
    // The exception from the second callback leaves cf_rule_scan, so the third token is never
    // delivered.
    EXPECT_THROW(cf_rule_scan(text.data(), text.data() + text.size(),
                     [&](cf_rule_token_t, const char*, const char*) {
                         if (++calls == 2)
                             throw std::runtime_error("stop");
                     }),
        std::runtime_error);
    EXPECT_EQ(calls, 2);
    // An empty callback throws bad_function_call at the first token.
    EXPECT_THROW(cf_rule_scan(text.data(), text.data() + text.size(), {}), std::bad_function_call);
}

} // namespace
