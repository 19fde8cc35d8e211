/*
 * Frames SSH binary packets over buffered I/O. send() pads a payload with random bytes, MACs it
 * under the send sequence number, encrypts it and counts its wire size against the send limit.
 * Receiving takes two reads: first one cipher block to learn the length, then the whole packet and
 * its MAC, which is decrypted, verified and handed to the delegate.
 */
#include "ssh/transport_impl.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <openssl/crypto.h>

#include "common/hex_encode.h"
#include "ssh/cipher_none.h"
#include "ssh/compressor_none.h"
#include "ssh/error.h"
#include "ssh/mac_none.h"
#include "ssh/randomizer.h"
#include "ssh/trace.h"

namespace ox::ssh::transport {
namespace {

std::uint32_t read_length(const unsigned char* b)
{
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

} // namespace

transport_impl_t::transport_impl_t(std::shared_ptr<io::buffered_io_t> io, transport_t::delegate_t* delegate)
    : delegate_(delegate), io_(std::move(io)), padding_source_(util::make_randomizer()),
      out_cipher_(std::make_unique<cipher::out::none_t>()), in_cipher_(std::make_unique<cipher::in::none_t>()),
      out_mac_(std::make_unique<mac::none_t>()), in_mac_(std::make_unique<mac::none_t>()),
      out_compressor_(std::make_unique<compressor::out::none_t>()),
      in_compressor_(std::make_unique<compressor::in::none_t>())
{
    io_->set_delegate(this);
}

transport_impl_t::~transport_impl_t()
{
    // io_ is null after an I/O error. Clearing the delegate leaves buffered_io with no pointer to
    // this object.
    if (io_) {
        io_->stop();
        io_->set_delegate(nullptr);
    }
}

void transport_impl_t::send(const std::string& payload)
{
    const std::size_t n = payload.size();
    if (n > max_payload)
        throw std::length_error("SSH packet payload is too big");
    if (!io_)
        return;
    const std::size_t block = std::max<std::size_t>(8, out_cipher_->block_size());
    // Example: block 8 and a 10-byte payload give 8 - 15 % 8 = 1. That is below the minimum of 4,
    // so padding becomes 9, packet_length is 20, and 24 bytes reach the cipher, a whole number of
    // blocks.
    std::size_t padding = block - (n + 5) % block;
    if (padding < 4)
        padding += block;
    const auto packet_length = static_cast<std::uint32_t>(padding + n + 1);
    const std::size_t mac_length = out_mac_->mac_length();

    std::string packet;
    packet.reserve(4 + packet_length + mac_length);
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += static_cast<char>(packet_length >> shift);
    packet += static_cast<char>(padding);
    packet += payload;
    packet += padding_source_(static_cast<unsigned>(padding));

    auto* bytes = reinterpret_cast<unsigned char*>(packet.data());
    const std::size_t unencrypted = packet.size();
    // The MAC covers the plaintext under the sequence number, which wraps to 0 after 2^32 packets.
    // The pointer is read again because appending may reallocate, and only the packet, not the
    // MAC, is encrypted.
    packet += out_mac_->compute(send_sequence_++, bytes, unencrypted);
    bytes = reinterpret_cast<unsigned char*>(packet.data());
    out_cipher_->encrypt(bytes, unencrypted);

    trace(trace_packet, 2, "send packet (", n, " bytes)");
    const std::size_t wire_size = packet.size();
    io_->send(std::move(packet));
    count_sent(wire_size);
}

void transport_impl_t::count_sent(std::size_t wire_size)
{
    // Example: with 100 bytes left, a 60-byte packet leaves 40. The next 60-byte packet sets the
    // limit to 0, meaning no limit, and tells the delegate once.
    if (send_limit_ == 0)
        return;
    if (wire_size < send_limit_) {
        send_limit_ -= static_cast<std::uint32_t>(wire_size);
        trace(trace_packet, 3, "send limit is ", send_limit_);
        return;
    }
    send_limit_ = 0;
    if (delegate_)
        delegate_->on_send_limit_reached();
}

std::size_t transport_impl_t::first_block_size() const
{
    // At least 8 bytes, so the length field and the padding-length byte always arrive in the first
    // read.
    return std::max<std::size_t>(8, in_cipher_->block_size());
}

void transport_impl_t::receive()
{
    if (!io_)
        return;
    whole_packet_phase_ = false;
    io_->receive(first_block_size(), true);
    trace(trace_packet, 2, "receive packet");
}

void transport_impl_t::on_receive(unsigned char* data, std::size_t)
{
    if (whole_packet_phase_)
        on_whole_packet(data);
    else
        on_first_block(data);
}

void transport_impl_t::on_first_block(unsigned char* data)
{
    const std::size_t block = first_block_size();
    // The first block stays in the input buffer decrypted; the whole packet
    // is delivered from the same place.
    in_cipher_->decrypt(data, block);
    const std::uint32_t length = read_length(data);
    const unsigned padding = data[4];
    // Example: with block 8, a length of 20 gives 24 and passes, while 21 gives 25 and is refused.
    // The 64-bit sum keeps a length near 2^32 from wrapping.
    if ((std::uint64_t{length} + 4) % block != 0) {
        trace(trace_packet, 1, "error: received packet length (", length, " + ", 4,
              ") is not a multiple of the current block size (", block, ")");
        return delegate_->on_error(error_t::protocol_error);
    }
    // Checked before any byte count is derived from the length, so that the
    // payload length cannot wrap around.
    if (length < padding + 1) {
        trace(trace_packet, 1, "error: received packet length (", length, ") is below the padding length (",
              padding, ") + 1");
        return delegate_->on_error(error_t::protocol_error);
    }
    const std::uint64_t total = std::uint64_t{length} + 4 + in_mac_->mac_length();
    // total includes the length field and the MAC. The whole packet must fit in the input buffer
    // because it is delivered in one piece.
    if (total > io_->input_buffer_size()) {
        trace(trace_packet, 1, "error: cannot receive packet of total size ", total,
              " which is bigger than the receive buffer size");
        return delegate_->on_error(error_t::protocol_error);
    }
    packet_length_ = length;
    whole_packet_phase_ = true;
    io_->receive(static_cast<std::size_t>(total), false);
}

void transport_impl_t::on_whole_packet(unsigned char* data)
{
    const std::size_t block = first_block_size();
    const std::size_t packet_size = std::size_t{packet_length_} + 4;
    in_cipher_->decrypt(data + block, packet_size - block);
    // The MAC is checked over the plaintext, from the length field through the padding, under the
    // next receive sequence number. The number advances even on a mismatch.
    const std::string computed = in_mac_->compute(receive_sequence_++, data, packet_size);
    const std::size_t mac_length = in_mac_->mac_length();
    const unsigned char* received = data + packet_size;
    // CRYPTO_memcmp compares in constant time. The size check comes first so the comparison never
    // reads past a shorter computed MAC.
    if (computed.size() != mac_length || CRYPTO_memcmp(computed.data(), received, mac_length) != 0) {
        if (tracing(trace_packet, 1))
            trace(trace_packet, 1, "error: MAC signature mismatch: must be '", hex_encode(computed), "' but got '",
                  hex_encode(std::string(reinterpret_cast<const char*>(received), mac_length)), "'");
        return delegate_->on_error(error_t::mac_error);
    }
    // Example: packet_length 20 with padding 9 gives a 10-byte payload at offset 5. The check in
    // on_first_block keeps this from going negative.
    const std::size_t payload_length = packet_length_ - data[4] - 1;
    trace(trace_packet, 2, "packet received (", payload_length, " bytes)");
    delegate_->on_packet(data + 5, payload_length);
}

void transport_impl_t::on_error(const boost::system::error_code& error)
{
    // Dropping io_ turns later send, receive and stop calls into no-ops, and keeps the destructor
    // away from the failed I/O.
    io_.reset();
    trace(trace_packet, 1, "IO error: ", error.message());
    if (delegate_)
        delegate_->on_error(error);
}

void transport_impl_t::set_new_keys(newkeys_t keys)
{
    trace(trace_packet, 1, "taking new keys into use");
    in_cipher_ = std::move(keys.in_cipher);
    out_cipher_ = std::move(keys.out_cipher);
    in_mac_ = std::move(keys.in_mac);
    out_mac_ = std::move(keys.out_mac);
    in_compressor_ = std::move(keys.in_compressor);
    out_compressor_ = std::move(keys.out_compressor);
}

void transport_impl_t::stop()
{
    if (io_)
        io_->stop();
}

} // namespace ox::ssh::transport
