// Request and reply on one public connection of a running orvex-vadodor:
// GET_CONFIG_REQUEST / GET_CONFIG_RESPONSE round trips from a blocking client,
// against a plain blocking echo over a socket pair that answers each frame of
// the request's size with a frame of the response's size.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/bench_daemon.h"
#include "bench/comparison.h"
#include "common/system_error.h"
#include "tests/support/temp_dir.h"
#include "vadodor_public_ipc.pb.h"

namespace {

using request_t = ox::Public2VadodorMessage;
using reply_t = ox::Vadodor2PublicMessage;

request_t get_config_request()
{
    request_t request;
    request.set_tag(request_t::GET_CONFIG_REQUEST);
    request.set_app(ox::APP_VADODOR);
    return request;
}

// The sizes of one request and its reply, as the plain echo repeats them.
struct frame_sizes_t {
    std::size_t request = 0;
    std::size_t reply = 0;
};

void count(benchmark::State& state, std::size_t round_trips)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * round_trips));
}

// One round trip on `fd`; throws std::runtime_error unless the daemon answers
// with a configuration. Returns the sizes of both frames.
frame_sizes_t measure_round_trip(int fd)
{
    const std::string request = get_config_request().SerializeAsString();
    std::string bytes;
    write_frame(fd, request);
    reply_t reply;
    if (!read_frame(fd, &bytes) || !reply.ParseFromString(bytes) || reply.tag() != reply_t::GET_CONFIG_RESPONSE
        || reply.has_error())
        throw std::runtime_error("orvex-vadodor did not answer GET_CONFIG_REQUEST with a configuration");
    return {request.size(), bytes.size()};
}

void ours(benchmark::State& state, int fd, std::size_t round_trips)
{
    const std::string request = get_config_request().SerializeAsString();
    std::string bytes;
    for (auto _ : state) {
        for (std::size_t i = 0; i < round_trips; ++i) {
            write_frame(fd, request);
            read_frame(fd, &bytes);
        }
    }
    count(state, round_trips);
}

void plain_echo(benchmark::State& state, std::size_t round_trips, frame_sizes_t sizes)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw cf_system_error(errno, "socketpair");
    std::thread echo([fd = fds[1], reply = std::string(sizes.reply, 'x')] {
        for (std::string request; read_frame(fd, &request);)
            write_frame(fd, reply);
    });
    const std::string request(sizes.request, 'x');
    std::string bytes;
    for (auto _ : state) {
        for (std::size_t i = 0; i < round_trips; ++i) {
            write_frame(fds[0], request);
            read_frame(fds[0], &bytes);
        }
    }
    ::shutdown(fds[0], SHUT_WR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
    count(state, round_trips);
}

} // namespace

int main(int argc, char** argv)
{
    const bool tiny = bench_init(argc, argv);
    temp_dir_t dir;
    bench_daemon_t daemon(dir);
    const std::size_t round_trips = tiny ? 10 : 1000;
    const int fd = daemon.connect();
    const frame_sizes_t sizes = measure_round_trip(fd);
    bench_register("request_reply/ours", tiny, ours, fd, round_trips)->UseRealTime();
    bench_register("request_reply/plain_echo", tiny, plain_echo, round_trips, sizes)->UseRealTime();
    const int failed = bench_run({{"2. Request and reply (round trips/s)",
                       {"request_reply/ours", "items_per_second"},
                       {"request_reply/plain_echo", "items_per_second"},
                       {1e-3, "k trips/s"},
                       0.5}},
                     tiny);
    ::close(fd);
    return failed;
}
