#pragma once

#include "ssh/compressor.h"

namespace ox::ssh::transport {
class algo_factory_impl_t;
}

// Compression "none": the data as it is.
namespace ox::ssh::transport::compressor {

namespace in {
class none_t : public in_compressor_t {
public:
    std::string decompress(std::string data) override { return data; }
};
} // namespace in

namespace out {
class none_t : public out_compressor_t {
public:
    std::string compress(std::string data) override { return data; }
};
} // namespace out

// Registers "none".
void add_none(algo_factory_impl_t& factory);

} // namespace ox::ssh::transport::compressor
