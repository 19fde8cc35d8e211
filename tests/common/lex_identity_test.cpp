/*
 * Tests the text readers and writers for SNMPv3 authentication and privacy, local users, string
 * pairs and passwords. Each test first reads a table of accepted texts with cf_test_read. It
 * checks the fields that reading set, the text cf_test_write produces and the round trip. It then
 * expects a table of refused texts to fail with the invalid-option-value error. Finally it writes
 * hand-built records that no accepted text yields, pinning what the writer does with them.
 */
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include "common/lex_local_user.h"
#include "common/lex_password.h"
#include "common/lex_snmp.h"
#include "common/lex_string_pair.h"
#include "local_user.pb.h"
#include "pair.pb.h"
#include "password.pb.h"
#include "snmpd_config.pb.h"
#include "tests/common/lex_test.h"

namespace {

// Type keywords match in any case, whitespace around the whole text and before "(" is allowed, and
// the phrase runs from the first "(" to the last ")". So "MD5 (p q))" keeps "p q)" and " Sha(a (b)
// ) " keeps "a (b) " with its inner space.
TEST(LexSNMPV3, ReadsNoneOrAPhraseToTheLastParenthesis)
{
    const struct {
        const char* text;
        ox::SNMPV3Auth::Type type;
        const char* phrase;
        const char* written;
    } accepted[] = {
        {"none", ox::SNMPV3Auth::NONE, "", "None"},
        {" \tNONE  ", ox::SNMPV3Auth::NONE, "", "None"},
        {"md5(secret)", ox::SNMPV3Auth::MD5, "secret", "MD5(secret)"},
        {"MD5 (p q))", ox::SNMPV3Auth::MD5, "p q)", "MD5(p q))"},
        {" Sha(a (b) ) ", ox::SNMPV3Auth::SHA, "a (b) ", "SHA(a (b) )"},
    };
    for (const auto& c : accepted) {
        const auto auth = cf_test_read<ox::SNMPV3Auth>(c.text);
        EXPECT_EQ(auth.type(), c.type) << c.text;
        // The phrase is set even for None, where it is empty.
        EXPECT_TRUE(auth.has_phrase()) << c.text;
        EXPECT_EQ(auth.phrase(), c.phrase) << c.text;
        EXPECT_EQ(cf_test_write(auth), c.written) << c.text;
        cf_test_expect_round_trip(auth);
    }
    // Refused: an empty phrase, a missing or space-separated phrase, a phrase after None, an
    // unknown type and text after the closing parenthesis.
    for (const char* text : {"MD5()", "MD5", "md5 secret", "none(x)", "SHA1(x)", "MD5(x) y"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::SNMPV3Auth>(text)) << text;
    cf_test_expect_refuses_lines<ox::SNMPV3Auth>("MD5(x)");

    // The writer does not refuse an empty phrase, so it emits "MD5()", a text the reader refuses
    // above.
    ox::SNMPV3Auth empty_phrase;
    empty_phrase.set_type(ox::SNMPV3Auth::MD5);
    EXPECT_EQ(cf_test_write(empty_phrase), "MD5()");
}

TEST(LexSNMPV3, PrivacyKnowsDesAndAes128)
{
    // Privacy follows the same grammar, but only with the keywords None, DES and AES128, so a bare
    // "AES" is refused.
    EXPECT_EQ(cf_test_read<ox::SNMPV3Privacy>("aes128(k)").type(), ox::SNMPV3Privacy::AES128);
    EXPECT_EQ(cf_test_read<ox::SNMPV3Privacy>("DES (k)").type(), ox::SNMPV3Privacy::DES);
    EXPECT_EQ(cf_test_read<ox::SNMPV3Privacy>(" None ").type(), ox::SNMPV3Privacy::NONE);
    for (const char* text : {"AES(k)", "DES k", "MD5(k)"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::SNMPV3Privacy>(text)) << text;
    ox::SNMPV3Privacy privacy;
    privacy.set_type(ox::SNMPV3Privacy::AES128);
    privacy.set_phrase("k)(");
    // The phrase is written raw between parentheses; reading "AES128(k)()" from the first "(" to
    // the last ")" gives back "k)(", so the round trip holds.
    EXPECT_EQ(cf_test_write(privacy), "AES128(k)()");
    cf_test_expect_round_trip(privacy);
}

// A text of digits only is a uid with leading zeros dropped. A "name:" prefix, in any case and
// followed by optional spaces, forces a name. Any other identifier is a name.
TEST(LexLocalUser, TellsUidsFromNames)
{
    const struct {
        const char* text;
        const char* name; // null: unset
        std::int64_t uid; // -1: unset
        const char* written;
    } accepted[] = {
        {"0", nullptr, 0, "0"},
        {"00042", nullptr, 42, "42"},
        {"name:0", "0", -1, "name:0"},
        {"NAME: root", "root", -1, "root"},
        {"orvex_1", "orvex_1", -1, "orvex_1"},
        {"name", "name", -1, "name"},
    };
    for (const auto& c : accepted) {
        ox::LocalUser user;
        // The stale name shows that reading a uid clears a name set earlier.
        user.set_name("stale");
        cf_from_lex({c.text}, &user);
        EXPECT_EQ(user.has_name(), c.name != nullptr) << c.text;
        EXPECT_EQ(user.name(), c.name ? c.name : "") << c.text;
        EXPECT_EQ(user.has_uid(), c.uid >= 0) << c.text;
        EXPECT_EQ(user.uid(), c.uid >= 0 ? c.uid : 0) << c.text;
        // A name made of digits is written with the "name:" prefix so that it reads back as a name
        // and not as a uid.
        EXPECT_EQ(cf_test_write(user), c.written) << c.text;
        cf_test_expect_round_trip(user);
    }
    for (const char* text : {"www-data", "a.b", "", "-5", "name:", " root", "name:a b"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::LocalUser>(text)) << text;
    // A uid beyond the signed 64-bit range throws bad_lexical_cast rather than the
    // invalid-option-value error.
    EXPECT_THROW(cf_test_read<ox::LocalUser>("9223372036854775808"), boost::bad_lexical_cast);

    ox::LocalUser both;
    both.set_name("root");
    both.set_uid(-5);
    // When both fields are set, the writer prefers the name. A negative uid is written as is, even
    // though the reader refuses "-5", and an empty record writes an empty text.
    EXPECT_EQ(cf_test_write(both), "root");
    both.clear_name();
    EXPECT_EQ(cf_test_write(both), "-5");
    EXPECT_EQ(cf_test_write(ox::LocalUser()), "");
}

// Members are quoted with either quote character, and whitespace around braces, members and the
// comma is allowed. A quote character is escaped by doubling it. Only the doubled form of the
// member's own quote is undone, so ""x"" inside single quotes stays as written.
TEST(LexStringPair, ReadsTwoQuotedMembersInBraces)
{
    const struct {
        const char* text;
        const char* first;
        const char* second;
    } accepted[] = {
        {R"({"", ""})", "", ""},
        {R"( { 'a' , "b" } )", "a", "b"},
        {R"({"say ""hi""", 'it''s ""x""'})", R"(say "hi")", R"(it's ""x"")"},
    };
    for (const auto& c : accepted) {
        const auto pair = cf_test_read<ox::StringPair>(c.text);
        EXPECT_EQ(pair.first(), c.first) << c.text;
        EXPECT_EQ(pair.second(), c.second) << c.text;
        cf_test_expect_round_trip(pair);
    }
    ox::StringPair pair;
    pair.set_first("a");
    pair.set_second("b");
    EXPECT_EQ(cf_test_write(pair), R"({"a", "b"})");

    // Refused: unquoted members, missing braces or comma, a raw LF or CR inside a member, trailing
    // text and a third member.
    for (const char* text : {"{a, b}", R"("a", "b"})", R"({"a" "b"})", "{\"a\nb\", \"c\"}",
             "{\"a\rb\", \"c\"}", R"({"a", "b"} x)", R"({"a", "b", "c"})"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::StringPair>(text)) << text;
    cf_test_expect_refuses_lines<ox::StringPair>(R"({"a", "b"})");

    // The writer does not escape a line feed, so its output is refused when read back.
    pair.set_first("line\nfeed");
    EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::StringPair>(cf_test_write(pair)));
}

// Keywords match in any case, but no whitespace is allowed outside the parentheses. The credential
// between the first "(" and the last ")" keeps its inner spaces, as " s p " shows.
TEST(LexPassword, ReadsNoneOrATypeWithItsCredential)
{
    const struct {
        const char* text;
        ox::Password::Type type;
        const char* credential;
        const char* written;
    } accepted[] = {
        {"NONE", ox::Password::NONE, "", "None"},
        {"none", ox::Password::NONE, "", "None"},
        {"plain(x)", ox::Password::PLAIN, "x", "Plain(x)"},
        {"HMAC(a(b)c)", ox::Password::HMAC, "a(b)c", "HMAC(a(b)c)"},
        {"hmac( s p )", ox::Password::HMAC, " s p ", "HMAC( s p )"},
    };
    for (const auto& c : accepted) {
        const auto password = cf_test_read<ox::Password>(c.text);
        EXPECT_EQ(password.type(), c.type) << c.text;
        // Plain fills only password and HMAC only secret_key, so their concatenation is the single
        // credential.
        EXPECT_EQ(password.has_password(), c.type == ox::Password::PLAIN) << c.text;
        EXPECT_EQ(password.has_secret_key(), c.type == ox::Password::HMAC) << c.text;
        EXPECT_EQ(password.password() + password.secret_key(), c.credential) << c.text;
        EXPECT_EQ(cf_test_write(password), c.written) << c.text;
        cf_test_expect_round_trip(password);
    }
    for (const char* text : {"Plain()", "Plain (x)", "None(x)", " None", "None ", "Plain(x) ",
             "Secret(x)", "(x)", "Plain"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::Password>(text)) << text;
    cf_test_expect_refuses_lines<ox::Password>("Plain(x)");

    ox::Password none_with_text;
    none_with_text.set_type(ox::Password::NONE);
    none_with_text.set_password("ignored");
    // For None the writer ignores a stored password. An unset Plain credential writes "Plain()",
    // which the reader refuses.
    EXPECT_EQ(cf_test_write(none_with_text), "None");
    ox::Password empty_plain;
    empty_plain.set_type(ox::Password::PLAIN);
    EXPECT_EQ(cf_test_write(empty_plain), "Plain()");
}

} // namespace
