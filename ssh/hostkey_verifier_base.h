#pragma once

#include <cstddef>
#include <string>

#include <boost/asio/buffer.hpp>

#include "ssh/hostkey_signature_verifier.h"
#include "ssh/safe_callback_factory.h"

namespace ox::ssh::hostkey_signature_verifier {

// The course of one check, shared by the verifiers of each key type: read the
// blobs, ask the trust policy about the key, then check the signature.
class verifier_base_t : public hostkey_signature_verifier_t, public util::safe_callback_factory_t {
public:
    void verify(const std::string& key_blob, const std::string& data, const std::string& signature_blob,
                callback_t callback) override;

protected:
    // Reads the key and the signature out of their blobs; throws exception_t
    // "Protocol error" on a malformed one.
    virtual void read_blobs(const std::string& key_blob, const std::string& signature_blob) = 0;
    // Asks the trust policy about the key read; `answer` is safe-wrapped.
    virtual void ask_trust(callback_t answer) = 0;
    // Whether the signature read is the key's signature of `data`.
    virtual bool signature_verifies(const std::string& data) const = 0;

    // The fields of a key blob after its algorithm name, which must be `name`.
    static boost::asio::const_buffer key_fields(const std::string& blob, const std::string& name, const char* context);
    // The signature inside a signature blob of algorithm `name`; with `size`
    // not 0 it must have exactly that many bytes.
    static std::string signature(const std::string& blob, const std::string& name, std::size_t size,
                                 const char* context);
    // Throws "Invalid hostkey format" unless the key blob has been read whole.
    static void expect_end_of_key(const boost::asio::const_buffer& rest, const char* context);

private:
    void handle_check_trust(const exception_t* error, bool trusted);

    std::string data_;
    callback_t callback_;
};

} // namespace ox::ssh::hostkey_signature_verifier
