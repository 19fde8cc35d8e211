/*
 * Fills a factory with the AES counter-mode ciphers of three key sizes, 3des-cbc, both SHA-1 MACs
 * and no compression, in the order of the calls below.
 */
#include "ssh/common_algorithms.h"

#include "ssh/aes_ctr.h"
#include "ssh/algo_factory_impl.h"
#include "ssh/compressor_none.h"
#include "ssh/hmac_sha1.h"
#include "ssh/triple_des_cbc.h"

namespace ox::ssh::transport {

void add_common_algorithms(algo_factory_impl_t& factory)
{
    cipher::add_aes_ctr(factory, cipher::aes128);
    cipher::add_aes_ctr(factory, cipher::aes192);
    cipher::add_aes_ctr(factory, cipher::aes256);
    cipher::add_3des_cbc(factory);
    mac::add_hmac_sha1(factory, mac::hmac_sha1_t::sha1);
    mac::add_hmac_sha1(factory, mac::hmac_sha1_t::sha1_96);
    compressor::add_none(factory);
}

} // namespace ox::ssh::transport
