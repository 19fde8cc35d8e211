// One-way frames through the IPC link over a socket pair, sender and receiver
// each on its own thread and event loop as two processes would be, against a
// plain blocking loop that writes and reads the same frames with write/read.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <semaphore>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/post.hpp>
#include <benchmark/benchmark.h>

#include "bench/comparison.h"
#include "common/basic_ipc_link.h"
#include "common/full_io.h"
#include "common/system_error.h"
#include "error.pb.h"

namespace {

namespace asio = boost::asio;
using socket_t = asio::local::stream_protocol::socket;

// A link that counts what arrives and stops its event loop once the count
// reaches `expected`.
class counting_link_t : public cf_ipc_link_t, public std::enable_shared_from_this<counting_link_t> {
public:
    explicit counting_link_t(asio::io_context& io) : cf_ipc_link_t(64 << 20), io_(io) {}

    std::size_t received = 0;
    std::size_t expected = 0;

protected:
    void message_received(google::protobuf::io::ZeroCopyInputStream*) override
    {
        if (++received == expected)
            io_.stop();
    }
    void on_error(const boost::system::error_code& error) override
    {
        throw boost::system::system_error(error, "benchmark link");
    }
    std::shared_ptr<cf_ipc_link_t> self_ptr() override { return shared_from_this(); }

private:
    asio::io_context& io_;
};

// A message that serializes to exactly `size` bytes (at least 2).
ox::Error message_of_size(std::size_t size)
{
    ox::Error message;
    message.set_code(ox::EC_OK);
    for (std::size_t text = size; message.ByteSizeLong() != size && text > 0; --text)
        message.set_what(std::string(text - 2, 'x'));
    return message;
}

void count(benchmark::State& state, std::size_t frames, std::size_t payload)
{
    const auto items = static_cast<std::int64_t>(state.iterations() * frames);
    state.SetItemsProcessed(items);
    state.SetBytesProcessed(items * static_cast<std::int64_t>(payload));
}

// Sends `n` messages, each from its own event-loop turn as a producer of
// events would, so that completed writes interleave with the sends and frames
// queued meanwhile leave together.
void send_each(counting_link_t& sender, const ox::Error& message, std::size_t n)
{
    sender.async_send_message(message);
    if (n > 1)
        asio::post(sender.socket()->get_executor(), [&sender, &message, n] { send_each(sender, message, n - 1); });
}

void ours(benchmark::State& state, std::size_t frames, std::size_t payload)
{
    asio::io_context send_io;
    asio::io_context receive_io;
    auto sender = std::make_shared<counting_link_t>(send_io);
    auto receiver = std::make_shared<counting_link_t>(receive_io);
    auto send_socket = std::make_shared<socket_t>(send_io);
    auto receive_socket = std::make_shared<socket_t>(receive_io);
    asio::local::connect_pair(*send_socket, *receive_socket);
    sender->attach(send_socket);
    receiver->attach(receive_socket);
    receiver->async_read_len();
    auto work = asio::make_work_guard(send_io);
    std::thread send_thread([&] { send_io.run(); });
    const ox::Error message = message_of_size(payload);

    for (auto _ : state) {
        receiver->expected += frames;
        asio::post(send_io, [&] { send_each(*sender, message, frames); });
        receive_io.restart();
        receive_io.run();
    }
    work.reset();
    send_thread.join();
    count(state, frames, payload);
}

void plain_loop(benchmark::State& state, std::size_t frames, std::size_t payload)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw cf_system_error(errno, "socketpair");
    std::counting_semaphore<> go(0);
    std::atomic<bool> stop = false;
    const ox::Error message = message_of_size(payload);
    std::thread writer([&] {
        const auto length = static_cast<std::uint32_t>(message.ByteSizeLong());
        std::string bytes(length, '\0');
        for (go.acquire(); !stop; go.acquire()) {
            for (std::size_t i = 0; i < frames; ++i) {
                // Serialized for every frame, as the link must do with every message it is given.
                message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(bytes.data()));
                cf_write_all(fds[0], &length, 4);
                cf_write_all(fds[0], bytes.data(), bytes.size());
            }
        }
    });
    std::string buffer(payload, '\0');
    for (auto _ : state) {
        go.release();
        for (std::size_t i = 0; i < frames; ++i) {
            std::uint32_t length;
            cf_read_all(fds[1], &length, 4);
            cf_read_all(fds[1], buffer.data(), length);
        }
    }
    stop = true;
    go.release();
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    count(state, frames, payload);
}

void register_pair(const std::string& name, std::size_t frames, std::size_t payload, bool tiny)
{
    bench_register(name + "/ours", tiny, ours, frames, payload)->UseRealTime();
    bench_register(name + "/plain_loop", tiny, plain_loop, frames, payload)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    register_pair("ipc_link_100B", tiny ? 10 : 10000, 100, tiny);
    register_pair("ipc_link_64KiB", tiny ? 2 : 256, 65536, tiny);
    const unit_t messages{1e-6, "M msg/s"};
    const unit_t mebibytes{1.0 / (1 << 20), "MiB/s"};
    return bench_run({{"1. IPC link, 100-byte frames (messages/s)",
                       {"ipc_link_100B/ours", "items_per_second"},
                       {"ipc_link_100B/plain_loop", "items_per_second"},
                       messages,
                       0.8},
                      {"1. IPC link, 64 KiB frames (bytes/s)",
                       {"ipc_link_64KiB/ours", "bytes_per_second"},
                       {"ipc_link_64KiB/plain_loop", "bytes_per_second"},
                       mebibytes,
                       0.9}},
                     tiny);
}
