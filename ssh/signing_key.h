#pragma once

#include <boost/asio/io_context.hpp>

#include "ssh/safe_callback_factory.h"
#include "ssh/signature_capable_hostkey.h"

namespace ox::ssh::signature_capable_hostkey {

// What the two key types share: the name, the blob and the posted delivery of
// each signature.
class signing_key_t : public signature_capable_hostkey_t, public util::safe_callback_factory_t {
public:
    const std::string& name() const override { return name_; }
    const std::string& public_key_blob() const override { return blob_; }
    void sign(const std::string& data, callback_t callback) override;

protected:
    signing_key_t(boost::asio::io_context& loop, const std::string& name, std::string blob);
    // The signature field of the signature blob.
    virtual std::string signature(const std::string& data) const = 0;

private:
    boost::asio::io_context& loop_;
    const std::string& name_;
    std::string blob_;
    callback_t callback_;
};

} // namespace ox::ssh::signature_capable_hostkey
