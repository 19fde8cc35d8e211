#pragma once
// Access tokens: 32 random bytes granted to a process or an authenticated
// user, valid until revoked, known only to this daemon instance.

#include <map>
#include <string>

#include <boost/signals2/signal.hpp>

#include "application.pb.h"
#include "token_passport.pb.h"

namespace ox {
class AuthOptions;
}

class cf_inventory_t;

class cf_token_store_t {
public:
    // Any part revokes a token through this signal without knowing the store.
    static boost::signals2::signal<void(const std::string&)> revoke_token;

    explicit cf_token_store_t(cf_inventory_t& inventory);

    bool has_token(const std::string& token) const;
    // The passport's application; throws system_error EC_INVALID_TOKEN (49)
    // for a token that is not granted.
    ox::Application application(const std::string& token) const;
    // A copy of the passport; throws like `application`.
    ox::TokenPassport passport(const std::string& token) const;

    // A new token standing for the process (app, pid).
    std::string grant_component_token(ox::Application app, int pid);
    // A new token for an authenticated user: origin, pid, user and the
    // terminal, display and host where the options give them.
    std::string grant_user_token(const ox::AuthOptions& options);

private:
    std::string grant(const ox::TokenPassport& passport);
    std::string make_token() const;
    const ox::TokenPassport& find(const std::string& token) const;
    void revoke(const std::string& token);

    std::map<std::string, ox::TokenPassport> tokens_;
    boost::signals2::scoped_connection revoke_connection_;
};
