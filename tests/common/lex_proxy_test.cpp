#include "common/lex_proxy.h"

#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>

#include "proxy.pb.h"
#include "tests/common/lex_test.h"

namespace {

TEST(LexProxy, ReadsHttpProxiesWithOptionalCredentials)
{
    const struct {
        const char* text;
        const char* host;
        std::uint32_t port;
        const char* user; // null: no credentials
        const char* password;
        const char* written;
    } accepted[] = {
        {"10.0.0.1:3128", "10.0.0.1", 3128, nullptr, nullptr, "http://10.0.0.1:3128"},
        {"http://10.0.0.1:3128", "10.0.0.1", 3128, nullptr, nullptr, "http://10.0.0.1:3128"},
        {"HTTP://10.0.0.1:3128", "10.0.0.1", 3128, nullptr, nullptr, "http://10.0.0.1:3128"},
        {"proxy.example.com.:08080", "proxy.example.com.", 8080, nullptr, nullptr,
            "http://proxy.example.com.:8080"},
        {"http://me:a b/c@my-proxy:80", "my-proxy", 80, "me", "a b/c",
            "http://me:a b/c@my-proxy:80"},
        {"u%3a1:p%3A%40%2540%41@h:1", "h", 1, "u:1", "p:@%40%41",
            "http://u%3A1:p%3A%40%2540%41@h:1"},
    };
    for (const auto& c : accepted) {
        const auto proxy = cf_test_read<ox::Proxy>(c.text);
        EXPECT_EQ(proxy.type(), ox::Proxy::PROXY_TYPE_HTTP) << c.text;
        EXPECT_EQ(proxy.host(), c.host) << c.text;
        EXPECT_EQ(proxy.port(), c.port) << c.text;
        EXPECT_EQ(proxy.has_user(), c.user != nullptr) << c.text;
        EXPECT_EQ(proxy.has_password(), c.user != nullptr) << c.text;
        EXPECT_EQ(proxy.user(), c.user ? c.user : "") << c.text;
        EXPECT_EQ(proxy.password(), c.password ? c.password : "") << c.text;
        EXPECT_EQ(cf_test_write(proxy), c.written) << c.text;
        cf_test_expect_round_trip(proxy);
    }
    const auto none = cf_test_read<ox::Proxy>("");
    EXPECT_EQ(none.type(), ox::Proxy::PROXY_TYPE_NONE);
    EXPECT_FALSE(none.has_host());
    EXPECT_EQ(cf_test_write(none), "");
}

TEST(LexProxy, RefusesOtherSchemesHostsAndPorts)
{
    // Refused: other schemes, a missing or zero port, IPv6 brackets, underscores or misplaced
    // hyphens and dots in host names, whitespace anywhere, an empty host, and a user without a
    // password.
    for (const char* text : {"https://10.0.0.1:3128", "10.0.0.1", "10.0.0.1:0", "[::1]:3128",
             "my_proxy:80", "proxy-.example:80", "-proxy:80", "a..b:80", " 10.0.0.1:80",
             "10.0.0.1 :80", "10.0.0.1: 80", "10.0.0.1:80 ", "u:p@:80", "u@h:80"})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<ox::Proxy>(text)) << text;
    // A port above 16 bits throws bad_lexical_cast, unlike port 0, which is an invalid value.
    EXPECT_THROW(cf_test_read<ox::Proxy>("10.0.0.1:70000"), boost::bad_lexical_cast);
    cf_test_expect_refuses_lines<ox::Proxy>("u:p@h:80");
}

TEST(LexProxy, WritesCredentialsOnlyWhenBothArePresent)
{
    ox::Proxy proxy;
    proxy.set_type(ox::Proxy::PROXY_TYPE_HTTP);
    proxy.set_host("h");
    proxy.set_port(8080);
    proxy.set_user("me");
    // Credentials are written only when both fields are set, and an empty password counts as set.
    EXPECT_EQ(cf_test_write(proxy), "http://h:8080");
    proxy.set_password("");
    EXPECT_EQ(cf_test_write(proxy), "http://me:@h:8080");
}

TEST(LexProxy, EscapingRoundTrips)
{
    // "%25", "%3a" and "%3A"-style codes gain a "%25" prefix, while "%zz" is left as is, since it
    // decodes to nothing.
    EXPECT_EQ(cf_proxy_escape("a:b@c%25d%3ae%zz"), "a%3Ab%40c%2525d%253ae%zz");
    EXPECT_EQ(cf_proxy_unescape("%2540"), "%40");
    for (const char* text : {"%", "%%3A", "%3", "::@@", "%2525", "%4", "100%"})
        EXPECT_EQ(cf_proxy_unescape(cf_proxy_escape(text)), text) << text;
}

} // namespace
