/*
 * Runs the shared sequence of a host-key check. verify stores the callback and has the subclass
 * parse both blobs, which may throw before the trust policy is asked. It then keeps the signed
 * data and hands a safe-wrapped continuation to the policy. When the policy answers,
 * handle_check_trust passes on an error or a refusal as is, and checks the signature only for a
 * trusted key. The static helpers parse the SSH wire format of key and signature blobs for the
 * subclasses.
 */
#include "ssh/hostkey_verifier_base.h"

#include <utility>

#include "ssh/exception.h"
#include "ssh/wire_reader.h"

namespace ox::ssh::hostkey_signature_verifier {

void verifier_base_t::verify(const std::string& key_blob, const std::string& data,
                             const std::string& signature_blob, callback_t callback)
{
    callback_ = std::move(callback);
    read_blobs(key_blob, signature_blob);
    data_ = data;
    ask_trust(safe_wrap(callback_t([this](const exception_t* error, bool trusted) {
        handle_check_trust(error, trusted);
    })));
}

void verifier_base_t::handle_check_trust(const exception_t* error, bool trusted)
{
    // Taking the callback out makes any second answer do nothing, and lets the callback start
    // another verify without its new callback being cleared.
    callback_t callback = std::exchange(callback_, nullptr);
    if (!callback)
        return;
    if (error != nullptr)
        return callback(error, false);
    if (!trusted)
        return callback(nullptr, false);
    const bool verified = signature_verifies(data_);
    callback(nullptr, verified);
}

boost::asio::const_buffer verifier_base_t::key_fields(const std::string& blob, const std::string& name,
                                                      const char* context)
{
    boost::asio::const_buffer fields(blob.data(), blob.size());
    if (read_string(fields) != name)
        throw protocol_error("Invalid hostkey format", context);
    return fields;
}

void verifier_base_t::expect_end_of_key(const boost::asio::const_buffer& rest, const char* context)
{
    if (!is_empty(rest))
        throw protocol_error("Invalid hostkey format", context);
}

std::string verifier_base_t::signature(const std::string& blob, const std::string& name, std::size_t size,
                                       const char* context)
{
    boost::asio::const_buffer fields(blob.data(), blob.size());
    if (read_string(fields) != name)
        throw protocol_error("Invalid signature format", context);
    std::string bytes = read_string(fields);
    // ssh-dss passes 40 so that r and s split evenly; ssh-rsa passes 0, because its signature
    // length depends on the key.
    if (size != 0 && bytes.size() != size)
        throw protocol_error("Invalid signature blob size", context);
    if (!is_empty(fields))
        throw protocol_error("Invalid signature format", context);
    return bytes;
}

} // namespace ox::ssh::hostkey_signature_verifier
