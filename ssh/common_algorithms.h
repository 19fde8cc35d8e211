#pragma once

namespace ox::ssh::transport {

class algo_factory_impl_t;

// Registers, in offer order, "aes128-ctr", "aes192-ctr", "aes256-ctr",
// "3des-cbc", "hmac-sha1", "hmac-sha1-96" and compression "none".
void add_common_algorithms(algo_factory_impl_t& factory);

} // namespace ox::ssh::transport
