#pragma once

#include <string>

namespace ox::ssh::transport {

// The compression of the incoming direction of one key set.
class in_compressor_t {
public:
    virtual ~in_compressor_t() = default;
    virtual std::string decompress(std::string data) = 0;
};

// The compression of the outgoing direction of one key set.
class out_compressor_t {
public:
    virtual ~out_compressor_t() = default;
    virtual std::string compress(std::string data) = 0;
};

} // namespace ox::ssh::transport
