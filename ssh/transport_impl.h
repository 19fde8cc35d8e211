/*
 * Declares the transport_t implementation that sits between buffered I/O and the transport layer.
 * It receives reads as the I/O delegate and keeps the connection's algorithm objects, its sequence
 * numbers and the state of the two-phase receive.
 */
#pragma once

#include <functional>
#include <memory>

#include "ssh/buffered_io.h"
#include "ssh/transport.h"

namespace ox::ssh::transport {

// The packet protocol over the buffered I/O of one connection, with the
// "none" algorithms until the first key set arrives.
class transport_impl_t : public transport_t, public io::buffered_io_t::delegate_t {
public:
    // The largest payload sent in one packet.
    static constexpr std::size_t max_payload = 32768;

    // Becomes the delegate of `io`.
    transport_impl_t(std::shared_ptr<io::buffered_io_t> io, transport_t::delegate_t* delegate);
    ~transport_impl_t() override;

    void set_delegate(transport_t::delegate_t* delegate) override { delegate_ = delegate; }
    void send(const std::string& payload) override;
    void receive() override;
    void set_new_keys(newkeys_t keys) override;
    void set_send_limit(std::uint32_t bytes) override { send_limit_ = bytes; }
    void stop() override;

private:
    void on_receive(unsigned char* data, std::size_t n) override;
    void on_receive_until(bool, unsigned char*, std::size_t) override {}
    void on_error(const boost::system::error_code& error) override;

    std::size_t first_block_size() const;
    void on_first_block(unsigned char* data);
    void on_whole_packet(unsigned char* data);
    void count_sent(std::size_t wire_size);

    transport_t::delegate_t* delegate_;
    std::shared_ptr<io::buffered_io_t> io_;
    // Called with a byte count and returns that many padding bytes.
    std::function<std::string(unsigned)> padding_source_;
    // Counts down by each packet's wire size. count_sent sets it back to 0 once it is reached.
    std::uint32_t send_limit_ = 0;
    std::unique_ptr<out_cipher_t> out_cipher_;
    std::unique_ptr<in_cipher_t> in_cipher_;
    std::unique_ptr<mac_t> out_mac_;
    std::unique_ptr<mac_t> in_mac_;
    std::unique_ptr<out_compressor_t> out_compressor_;
    std::unique_ptr<in_compressor_t> in_compressor_;
    // Both start at 0 and keep counting across set_new_keys.
    std::uint32_t receive_sequence_ = 0;
    std::uint32_t send_sequence_ = 0;
    // Chooses whether the next on_receive runs on_first_block or on_whole_packet.
    bool whole_packet_phase_ = false;
    // The length read from the first block, kept until the whole packet arrives.
    std::uint32_t packet_length_ = 0;
};

} // namespace ox::ssh::transport
