/*
 * Registers compression "none", whose in and out factories make the pass-through compressors
 * declared with it.
 */
#include "ssh/compressor_none.h"

#include <memory>

#include "ssh/algo_factory_impl.h"

namespace ox::ssh::transport::compressor {

void add_none(algo_factory_impl_t& factory)
{
    factory.add_compression_algo(
        "none", [] { return std::make_unique<in::none_t>(); }, [] { return std::make_unique<out::none_t>(); });
}

} // namespace ox::ssh::transport::compressor
