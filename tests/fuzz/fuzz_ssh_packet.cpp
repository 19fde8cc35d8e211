// The SSH packet decoder and the wire reader on arbitrary server bytes.
// The first byte chooses the key set in force (its low two bits: none, or
// aes128-ctr, 3des-cbc without MAC, or aes256-ctr with hmac-sha1) and how
// many bytes each socket read returns (bits 2 to 4); the rest is the byte
// stream the server sends, in plain text: the harness encrypts it under the
// chosen cipher, so that the decoder decrypts it back to what the fuzzer
// wrote. Every payload received is then taken apart with the wire reader.
#include <openssl/bn.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "ssh/algo_factory_client.h"
#include "ssh/cipher_none.h"
#include "ssh/common_algorithms.h"
#include "ssh/exception.h"
#include "ssh/mac_none.h"
#include "ssh/transport_impl.h"
#include "ssh/wire_reader.h"
#include "ssh/wire_writer.h"

namespace {

using namespace ox::ssh;
using namespace ox::ssh::transport;

// Plays the server: hands out the input in chunks, then the end of the file.
class scripted_socket_t : public io::socket_t {
public:
    scripted_socket_t(boost::asio::io_context& loop, std::string input, std::size_t chunk)
        : loop_(loop), input_(std::move(input)), chunk_(chunk)
    {
    }
    void async_read_some(boost::asio::mutable_buffer buffer, handler_t handler) override
    {
        const std::size_t n = std::min({buffer.size(), chunk_, input_.size() - offset_});
        std::copy_n(input_.data() + offset_, n, static_cast<char*>(buffer.data()));
        offset_ += n;
        boost::system::error_code error;
        if (n == 0)
            error = boost::asio::error::eof;
        boost::asio::post(loop_, [handler = std::move(handler), error, n] { handler(error, n); });
    }
    void async_write_some(const std::vector<boost::asio::const_buffer>& buffers, handler_t handler) override
    {
        const std::size_t n = boost::asio::buffer_size(buffers);
        boost::asio::post(loop_, [handler = std::move(handler), n] { handler({}, n); });
    }
    void close() override {}

private:
    boost::asio::io_context& loop_;
    std::string input_;
    std::size_t offset_ = 0;
    std::size_t chunk_;
};

// Takes a payload apart with every reader, each step chosen by the payload.
void read_fields(boost::asio::const_buffer in)
{
    try {
        read_byte(in);
        while (!is_empty(in)) {
            switch (read_byte(in) % 6) {
            case 0: read_boolean(in); break;
            case 1: read_uint32(in); break;
            case 2: read_string(in); break;
            case 3: remaining_string(read_string_buffer(in)); break;
            case 4: {
                // An mpint written back and read again is the same number.
                const util::bignum_t number = read_mpint(in);
                payload_t out;
                write_mpint(out, number);
                boost::asio::const_buffer again(out.data(), out.size());
                if (BN_cmp(read_mpint(again).get(), number.get()) != 0 || !is_empty(again))
                    std::abort();
                break;
            }
            default: skip(in, read_byte(in)); break;
            }
        }
    } catch (const exception_t&) {
    }
}

struct receiver_t : transport_t::delegate_t {
    transport_t* transport = nullptr;
    bool ended = false;
    void on_packet(const unsigned char* payload, std::size_t n) override
    {
        read_fields({payload, n});
        transport->receive();
    }
    void on_error(const boost::system::error_code&) override { ended = true; }
    void on_send_limit_reached() override {}
};

const key_provider_t fixed_key = [](unsigned n) { return std::string(n, '\x5c'); };

newkeys_t keys(const char* cipher, const char* mac)
{
    algo_factory_client_t factory;
    add_common_algorithms(factory);
    newkeys_t k;
    k.in_cipher = factory.in_cipher_creator(cipher)(fixed_key, fixed_key);
    k.out_cipher = factory.out_cipher_creator(cipher)(fixed_key, fixed_key);
    k.in_mac = mac ? factory.mac_creator(mac)(fixed_key) : std::make_unique<mac::none_t>();
    k.out_mac = mac ? factory.mac_creator(mac)(fixed_key) : std::make_unique<mac::none_t>();
    k.in_compressor = factory.create_in_compressor("none");
    k.out_compressor = factory.create_out_compressor("none");
    return k;
}

// The key set of `mode`; none at all for mode 0.
newkeys_t keys_for(unsigned mode)
{
    switch (mode) {
    case 1: return keys("aes128-ctr", nullptr);
    case 2: return keys("3des-cbc", nullptr);
    case 3: return keys("aes256-ctr", "hmac-sha1");
    default: return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const std::size_t chunks[] = {1, 3, 8, 17, 64, 1000, 4096, 65536};
    const unsigned mode = data[0] & 3;
    const std::size_t chunk = chunks[data[0] >> 2 & 7];
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

    const newkeys_t server = keys_for(mode);
    if (server.out_cipher)
        server.out_cipher->encrypt(reinterpret_cast<unsigned char*>(input.data()), input.size());

    boost::asio::io_context loop;
    receiver_t receiver;
    {
        auto io = io::buffered_io_t::create(loop, std::make_unique<scripted_socket_t>(loop, input, chunk), 65536);
        transport_impl_t transport(io, &receiver);
        receiver.transport = &transport;
        if (mode != 0)
            transport.set_new_keys(keys_for(mode));
        transport.receive();
        while (!receiver.ended && loop.run_one() > 0) {
        }
    }
    loop.run();
    return 0;
}
