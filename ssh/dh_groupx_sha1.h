#pragma once

#include "ssh/bignum.h"
#include "ssh/kex_algo.h"
#include "ssh/safe_callback_factory.h"

namespace ox::ssh::transport::kex_algo {

// Diffie-Hellman with SHA-1 over one of two MODP groups (RFC 4253 section 8):
// the own secret and public value; what each role sends and receives is left
// to the role.
class dh_groupx_sha1_t : public kex_algo_t, public util::safe_callback_factory_t {
public:
    // "diffie-hellman-group1-sha1" (RFC 2409, 1024 bits) and
    // "diffie-hellman-group14-sha1" (RFC 3526, 2048 bits).
    enum group_t { group1 = 0, group14 = 1 };

    explicit dh_groupx_sha1_t(group_t group) : group_(group) {}

    // Draws a fresh secret x, computes e = g^x mod p and calls initiate().
    void start(delegate_t& delegate) override;
    // SHA-1 of `data`.
    std::string hash(const std::string& data) override;

    static const char* name(group_t group);

protected:
    virtual void initiate() = 0;

    delegate_t* delegate_ = nullptr;
    util::bignum_t p_;
    util::bignum_t g_;
    util::bignum_t x_;
    util::bignum_t e_;

private:
    group_t group_;
};

} // namespace ox::ssh::transport::kex_algo
