/*
 * Keeps granted tokens in a map from the random token bytes to the passport of the process or user
 * each stands for. Both grant paths go through one step, which draws an unused token, records the
 * passport and logs the grant. Lookups throw EC_INVALID_TOKEN for an unknown token. Tokens are
 * removed only through the static revoke_token signal; each store connects to it at construction.
 */
#include "vadodor/token_store.h"

#include <random>

#include "auth.pb.h"
#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"

// One signal for the whole program: each store is connected to it, so one emission revokes the
// token in every store.
boost::signals2::signal<void(const std::string&)> cf_token_store_t::revoke_token;

namespace {

constexpr std::size_t token_size = 32;

std::string display(const ox::TokenPassport& passport)
{
    return "token for " + cf_enum_lex(passport.app()) + " pid=" + std::to_string(passport.pid());
}

} // namespace

// The scoped connection disconnects when the store is destroyed, so the captured this is never
// used after that.
cf_token_store_t::cf_token_store_t(cf_inventory_t&)
    : revoke_connection_(revoke_token.connect([this](const std::string& token) { revoke(token); }))
{
}

bool cf_token_store_t::has_token(const std::string& token) const
{
    return tokens_.contains(token);
}

ox::Application cf_token_store_t::application(const std::string& token) const
{
    return find(token).app();
}

ox::TokenPassport cf_token_store_t::passport(const std::string& token) const
{
    return find(token);
}

std::string cf_token_store_t::grant_component_token(ox::Application app, int pid)
{
    ox::TokenPassport passport;
    passport.set_app(app);
    passport.set_pid(pid);
    return grant(passport);
}

std::string cf_token_store_t::grant_user_token(const ox::AuthOptions& options)
{
    ox::TokenPassport passport;
    passport.set_app(options.origin());
    passport.set_pid(options.pid());
    passport.set_user(options.user());
    // Optional fields are copied only when present, so the passport's presence flags match the
    // options'.
    if (options.has_ttyname())
        passport.set_ttyname(options.ttyname());
    if (options.has_xdisplay())
        passport.set_xdisplay(options.xdisplay());
    if (options.has_host())
        passport.set_host(options.host());
    return grant(passport);
}

std::string cf_token_store_t::grant(const ox::TokenPassport& passport)
{
    std::string token = make_token();
    tokens_.emplace(token, passport);
    // The level is tested first so the display text is built only when it will be logged.
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "TokenStore: " + display(passport) + " granted");
    return token;
}

std::string cf_token_store_t::make_token() const
{
    // Draws 32 bytes, each 0 to 255 and possibly zero, and draws again if the result is already
    // granted, so a grant never overwrites an existing entry.
    for (;;) {
        std::random_device device("default");
        std::uniform_int_distribution<int> byte(0, 255);
        std::string token(token_size, '\0');
        for (char& c : token)
            c = static_cast<char>(byte(device));
        if (!tokens_.contains(token))
            return token;
    }
}

const ox::TokenPassport& cf_token_store_t::find(const std::string& token) const
{
    auto entry = tokens_.find(token);
    if (entry == tokens_.end())
        throw boost::system::system_error(cf_make_error_code(ox::EC_INVALID_TOKEN));
    return entry->second;
}

void cf_token_store_t::revoke(const std::string& token)
{
    auto entry = tokens_.find(token);
    // An unknown token is ignored, so revoking twice is harmless.
    if (entry == tokens_.end())
        return;
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "TokenStore: " + display(entry->second) + " revoked");
    tokens_.erase(entry);
}
