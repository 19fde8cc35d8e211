#pragma once

#include <memory>

#include "ssh/cipher.h"
#include "ssh/compressor.h"
#include "ssh/mac.h"

namespace ox::ssh::transport {

// The six algorithm objects of one key set, handed from the key exchange to
// the packet layer, which owns them from then on.
struct newkeys_t {
    std::unique_ptr<in_cipher_t> in_cipher;
    std::unique_ptr<out_cipher_t> out_cipher;
    std::unique_ptr<mac_t> in_mac;
    std::unique_ptr<mac_t> out_mac;
    std::unique_ptr<in_compressor_t> in_compressor;
    std::unique_ptr<out_compressor_t> out_compressor;
};

} // namespace ox::ssh::transport
