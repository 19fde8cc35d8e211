// No option value may carry a line break or NUL into the INI file: readers of
// free text refuse CR, LF and NUL anywhere in the text, not only at its end
// (where most patterns refuse them anyway).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/lex_connection_match.h"
#include "common/lex_local_user.h"
#include "common/lex_log_target.h"
#include "common/lex_password.h"
#include "common/lex_proxy.h"
#include "common/lex_snmp.h"
#include "common/lex_socket.h"
#include "common/lex_string_pair.h"
#include "connection_match.pb.h"
#include "local_user.pb.h"
#include "log.pb.h"
#include "pair.pb.h"
#include "password.pb.h"
#include "proxy.pb.h"
#include "snmpd_config.pb.h"
#include "socket.pb.h"
#include "tests/common/lex_test.h"

namespace {

struct free_text_case_t {
    const char* type;
    // The text with '#' where the character under test goes.
    std::string pattern;
    std::function<void(const std::string&)> read;
};

template <typename Record> std::function<void(const std::string&)> reader()
{
    return [](const std::string& text) { cf_test_read<Record>(text); };
}

TEST(LexLineBreaks, FreeTextRefusesThemInTheMiddle)
{
    const free_text_case_t cases[] = {
        {"Password", "Plain(a#b)", reader<ox::Password>()},
        {"Password", "HMAC(a#b)", reader<ox::Password>()},
        {"SNMPV3Auth", "MD5(a#b)", reader<ox::SNMPV3Auth>()},
        {"SNMPV3Privacy", "AES128(a#b)", reader<ox::SNMPV3Privacy>()},
        {"Proxy user", "u#x:p@h:80", reader<ox::Proxy>()},
        {"Proxy password", "u:p#x@h:80", reader<ox::Proxy>()},
        {"StringPair first", R"({"a#b", "c"})", reader<ox::StringPair>()},
        {"StringPair second", R"({"a", "c#d"})", reader<ox::StringPair>()},
        {"ConnectionMatch path", "{'/bin/a#b', *, *}", reader<ox::ConnectionMatch>()},
        {"LocalUser name", "a#b", reader<ox::LocalUser>()},
        {"AnySocket path", "/run/a#b", reader<ox::AnySocket>()},
        {"Log path", "/var/log/a#b", reader<ox::Log>()},
    };
    for (const auto& c : cases) {
        const std::size_t at = c.pattern.find('#');
        const auto with = [&](const std::string& inner) {
            std::string text = c.pattern;
            text.replace(at, 1, inner);
            return text;
        };
        EXPECT_NO_THROW(c.read(with("x"))) << c.type;
        for (const std::string& bad : {std::string("\n"), std::string("\r"), std::string(1, '\0')})
            EXPECT_INVALID_OPTION_VALUE(c.read(with(bad))) << c.type << " " << static_cast<int>(bad[0]);
    }
}

} // namespace
