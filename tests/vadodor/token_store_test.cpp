// Access tokens.
#include "auth.pb.h"
#include "common/error.h"
#include "daemon_test_util.h"
#include "vadodor/token_store.h"

namespace {

using token_store_test = inventory_fixture_t;

TEST_F(token_store_test, grants_distinct_32_byte_tokens_that_revoking_invalidates)
{
    cf_token_store_t& store = inventory_->token_store();
    std::string first = store.grant_component_token(ox::APP_CLAMD, 42);
    // The same application and pid, asked twice, still get two different tokens.
    std::string second = store.grant_component_token(ox::APP_CLAMD, 42);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(log_->contains("Debug: TokenStore: token for ClamD pid=42 granted"));

    ox::TokenPassport passport = store.passport(first);
    EXPECT_EQ(passport.app(), ox::APP_CLAMD);
    EXPECT_EQ(passport.pid(), 42u);
    EXPECT_FALSE(passport.has_user());

    // revoke_token is static; revoking the same token a second time logs nothing more, as the
    // count of one shows.
    cf_token_store_t::revoke_token(first);
    cf_token_store_t::revoke_token(first);
    EXPECT_EQ(log_->count("TokenStore: token for ClamD pid=42 revoked"), 1u);
    EXPECT_FALSE(store.has_token(first));
    EXPECT_TRUE(store.has_token(second));
    // Asking for a revoked token's passport throws a system_error whose code maps to
    // EC_INVALID_TOKEN.
    try {
        store.passport(first);
        FAIL() << "a revoked token has a passport";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(cf_proto_code(error.code()), ox::EC_INVALID_TOKEN);
    }
}

TEST_F(token_store_test, a_user_token_carries_what_the_authentication_gave)
{
    ox::AuthOptions options;
    options.set_origin(ox::APP_COMMAND_LINE_TOOL);
    options.set_pid(7);
    options.set_user("admin");
    options.set_password("secret");
    options.set_ttyname("pts/1");
    // The passport keeps the user and the tty from the options, leaves the host unset because none
    // was given, and the password never reaches a log line.
    std::string token = inventory_->token_store().grant_user_token(options);

    ox::TokenPassport passport = inventory_->token_store().passport(token);
    EXPECT_EQ(inventory_->token_store().application(token), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(passport.user(), "admin");
    EXPECT_EQ(passport.ttyname(), "pts/1");
    EXPECT_FALSE(passport.has_host());
    EXPECT_FALSE(log_->contains("secret"));
}

} // namespace
