/*
 * Runs the client's half of the Diffie-Hellman exchange. initiate() sends e in SSH_MSG_KEXDH_INIT
 * and asks the delegate for the next packet. handle_packet() parses the reply, checks f, derives K
 * = f^x mod p and the exchange hash H, then hands the host key, H and the signature to the
 * verifier. The verifier's callback ends the exchange by reporting either a failure or K and H to
 * the delegate. add_dh_groupx_sha1 registers a maker for either group under its name.
 */
#include "ssh/dh_groupx_sha1_client.h"

#include <utility>

#include <openssl/bn.h>

#include "ssh/algo_factory_client.h"
#include "ssh/digest.h"
#include "ssh/error.h"
#include "ssh/exception.h"
#include "ssh/trace.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace ox::ssh::transport::kex_algo::client {
namespace {

const char* const context = "dh-groupX-sha1";
constexpr std::uint8_t kexdh_init = 30;
constexpr std::uint8_t kexdh_reply = 31;

// 1 < f < p-1 (RFC 4253 section 8): f = 1 or p-1 would make K known to anyone.
bool in_range(const util::bignum_t& f, const util::bignum_t& p)
{
    util::bignum_t p_minus_1(p.get());
    if (BN_sub_word(p_minus_1.get(), 1) != 1)
        throw std::bad_alloc();
    // Both bounds are strict: with p = 23, only f from 2 to 21 passes.
    return BN_cmp(f.get(), BN_value_one()) > 0 && BN_cmp(f.get(), p_minus_1.get()) < 0;
}

} // namespace

dh_groupx_sha1_t::dh_groupx_sha1_t(group_t group, std::unique_ptr<hostkey_signature_verifier_t> verifier)
    : kex_algo::dh_groupx_sha1_t(group), verifier_(std::move(verifier))
{
}

void dh_groupx_sha1_t::initiate()
{
    payload_t payload;
    write_byte(payload, kexdh_init);
    write_mpint(payload, e_);
    trace(trace_kex, 2, "sending SSH_MSG_KEXDH_INIT");
    // The packet is requested after sending, so the server's reply comes back through
    // handle_packet().
    delegate_->send_kex_packet(to_string(payload));
    delegate_->request_kex_packet();
}

void dh_groupx_sha1_t::handle_packet(boost::asio::const_buffer payload)
{
    const std::uint8_t message = read_byte(payload);
    if (message != kexdh_reply)
        throw unexpected_message(message, context);
    const std::string host_key = read_string(payload);
    const util::bignum_t f = read_mpint(payload);
    const std::string signature = read_string(payload);
    // Trailing bytes after the signature make the reply malformed, even if every field parsed.
    if (!is_empty(payload))
        throw invalid_message_format(context);
    trace(trace_kex, 2, "received SSH_MSG_KEXDH_REPLY");
    if (!in_range(f, p_))
        throw exception_t(error_t::protocol_error, static_cast<std::int32_t>(disconnect_reason_t::key_exchange_failed),
                          std::string(context) + ": Server's DH value f is out of range");

    // K = f^x mod p, the same value the server gets as e^y mod p.
    util::bignum_t::mod_exp(k_, f, x_, p_);
    util::digest_t digest;
    // H covers, in this fixed order, both version strings, both KEXINIT payloads and the host key
    // blob as strings, then e, f and K as mpints. Any other order gives a different H, and the
    // server's signature will not match.
    digest.update_string(delegate_->client_version());
    digest.update_string(delegate_->server_version());
    digest.update_string(delegate_->client_kexinit());
    digest.update_string(delegate_->server_kexinit());
    digest.update_string(host_key);
    digest.update_mpint(e_);
    digest.update_mpint(f);
    digest.update_mpint(k_);
    h_ = digest.finish();
    // The callback uses this, so the object must stay alive until the verifier calls back.
    verifier_->verify(host_key, h_, signature, [this](const exception_t* error, bool verified) {
        handle_verify_hostkey(error, verified);
    });
}

void dh_groupx_sha1_t::handle_verify_hostkey(const exception_t* error, bool verified)
{
    // The delegate is taken out of the field before it is called, which leaves delegate_ null once
    // the exchange has ended.
    delegate_t* delegate = std::exchange(delegate_, nullptr);
    // A verifier error is reported ahead of the verified flag.
    if (error != nullptr)
        return delegate->kex_algo_failed(error->code());
    if (!verified)
        return delegate->kex_algo_failed(error_t::hostkey_signature_mismatch);
    // K goes out in mpint form and H is moved out, so h_ is left unspecified afterwards.
    delegate->kex_algo_done(k_.to_mpint(), std::move(h_));
}

void add_dh_groupx_sha1(algo_factory_client_t& factory, kex_algo::dh_groupx_sha1_t::group_t group)
{
    // Any other group value registers nothing.
    if (group != kex_algo::dh_groupx_sha1_t::group1 && group != kex_algo::dh_groupx_sha1_t::group14)
        return;
    factory.add_kex_algo(kex_algo::dh_groupx_sha1_t::name(group),
                         [group](std::unique_ptr<hostkey_signature_verifier_t> verifier) {
                             return std::make_unique<dh_groupx_sha1_t>(group, std::move(verifier));
                         });
}

} // namespace ox::ssh::transport::kex_algo::client
