#pragma once
// The tokens that one command granted, revoked in issue order when the
// command ends with its connection or task: a token lives at most as long as
// the client that obtained it.

#include <string>
#include <vector>

#include "vadodor/token_store.h"

class cf_issued_tokens_t {
public:
    cf_issued_tokens_t() = default;
    cf_issued_tokens_t(const cf_issued_tokens_t&) = delete;
    cf_issued_tokens_t& operator=(const cf_issued_tokens_t&) = delete;

    ~cf_issued_tokens_t()
    {
        for (const std::string& token : tokens_)
            cf_token_store_t::revoke_token(token);
    }

    // Keeps the token and returns it.
    const std::string& add(std::string token) { return tokens_.emplace_back(std::move(token)); }

private:
    std::vector<std::string> tokens_;
};
