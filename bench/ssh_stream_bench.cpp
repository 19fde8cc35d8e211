// Streaming one large file from a real OpenSSH server on loopback with
// aes128-ctr and hmac-sha1: our client (log-in, one "session" channel of the
// session pool running "cat", the bytes counted and dropped) against
// OpenSSH's own "ssh ... cat" with the same cipher and MAC, its output on
// /dev/null. Both pay the same log-in. Needs root (sshd insists); without it
// the benchmark says so and measures nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include "bench/child_process.h"
#include "bench/comparison.h"
#include "ctl/ssh_connector.h"
#include "ctl/ssh_session_pool.h"
#include "ssh/transport_layer.h"
#include "tests/ssh/sshd_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using ox::ssh::test::sshd_peer_t;
using ox::ssh::test::test_user_t;

// The server, its user with a key, and the file to stream, for the whole run.
struct remote_t {
    // The server is set to offer only aes128-ctr and hmac-sha1, so both clients end up on that
    // pair; the file is filled with exactly `size` random bytes and given to the test user, whose
    // "cat" must be able to read it.
    explicit remote_t(std::uint64_t size)
        : sshd("Ciphers aes128-ctr\nMACs hmac-sha1\n"), size(size)
    {
        key = ox::ssh::test::make_key(home.path().string(), "id_rsa", "rsa");
        user.authorize(key + ".pub");
        file = user.home() + "/stream";
        ox::ssh::test::run("head -c " + std::to_string(size) + " /dev/urandom > " + file + " && chown "
                           + user.name() + " " + file);
        // Our client keeps the server's key in a known-hosts file of the benchmark's own.
        ox::ssh::test::run("mkdir -p " + home.path().string() + "/.ssh");
    }

    // Members are built in this order and destroyed in reverse, so the temporary home directory,
    // which holds the key and the known-hosts directory, goes last.
    temp_dir_t home{"sshbench-"};
    sshd_peer_t sshd;
    test_user_t user;
    std::string key;
    std::string file;
    std::uint64_t size;
};

// Counts the bytes of "cat" and ends the event loop when the channel closes.
class counting_cat_t : public oc_ssh_session_pool_t::session_handler_t {
public:
    // `bytes` and `closed` are references into the caller's frame, so the caller's variables must
    // outlive the handler.
    counting_cat_t(std::string command, std::uint64_t& bytes, bool& closed)
        : command_(std::move(command)), bytes_(bytes), closed_(closed)
    {
    }
    std::int32_t priority() const override { return 0; }
    // Only the completion callback is kept; the loop and the time limit are ignored.
    void start(boost::asio::io_context&, std::chrono::milliseconds, std::function<void()> done) override
    {
        done_ = std::move(done);
    }
    // The session is stored so that its channel stays alive until it closes; the command is sent
    // at once.
    void run(std::unique_ptr<oc_ssh_session_pool_t::session_t> session) override
    {
        session_ = std::move(session);
        session_->exec(command_);
    }

private:
    void handle_exec_reply(bool success) override
    {
        if (!success)
            throw std::runtime_error("exec refused");
    }
    void handle_exit_status(std::uint32_t) override {}
    void handle_exit_signal(const std::string&, bool, const std::string&) override {}
    // Only data of type 0 is counted; data of any other type is dropped uncounted.
    void handle_data(const char*, std::size_t n, std::uint32_t type) override
    {
        if (type == 0)
            bytes_ += n;
    }
    void handle_eof() override {}
    // `closed_` is set before `done_` runs, so the check after the loop sees a finished transfer.
    void handle_close(ox::ssh::connection::data_queue_t) override
    {
        closed_ = true;
        done_();
    }
    // The exception leaves through loop.run() and ends the whole benchmark rather than one
    // iteration.
    void handle_error(const boost::system::error_code& error, ox::ssh::connection::data_queue_t) override
    {
        throw boost::system::system_error(error, "channel");
    }

    std::string command_;
    std::uint64_t& bytes_;
    bool& closed_;
    std::unique_ptr<oc_ssh_session_pool_t::session_t> session_;
    std::function<void()> done_;
};

// Each iteration builds a new event loop, connector and pool, so every measured iteration pays for
// a full log-in as well as the transfer.
void ours(benchmark::State& state, const remote_t* remote)
{
    for (auto _ : state) {
        boost::asio::io_context loop;
        oc_ssh_connector_t connector(loop);
        connector.set_user_name(remote->user.name());
        connector.set_identity_file(remote->key);
        connector.set_known_hosts_file(remote->home.path().string() + "/.ssh/known_hosts");
        std::unique_ptr<oc_ssh_session_pool_t> pool;
        std::uint64_t bytes = 0;
        bool closed = false;
        // The callback receives the transport layer. It builds the pool on that layer, arranges
        // for the pool to close itself once it is idle, and submits the one "cat" job. The close
        // leaves the loop with no work, which is what lets run() return.
        connector.open_tcp_socket({{boost::asio::ip::address_v4::loopback(), remote->sshd.port()}},
                                  [&](std::unique_ptr<ox::ssh::transport::transport_layer_t> layer) {
                                      pool = std::make_unique<oc_ssh_session_pool_t>(loop, std::move(layer), 1);
                                      pool->connect_idle([&] { pool->close(); });
                                      pool->submit(std::make_unique<counting_cat_t>("cat " + remote->file, bytes,
                                                                                    closed));
                                  });
        loop.run();
        // A short count, such as 1048575 of 1048576 bytes, or a channel that never closed, marks
        // the run as failed.
        if (!closed || bytes != remote->size)
            state.SkipWithError("the file did not arrive whole");
    }
    // Throughput is the file size times the iteration count; for example, 3 iterations of
    // 268435456 bytes give 805306368 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * remote->size));
}

// BatchMode forbids prompts. The two host-key options accept the server's key without storing it,
// and the two ssh-rsa options allow the RSA key made for the test user.
void openssh(benchmark::State& state, const remote_t* remote)
{
    for (auto _ : state) {
        const pid_t pid = bench_spawn({"/usr/bin/ssh", "-q", "-c", "aes128-ctr", "-m", "hmac-sha1", "-i", remote->key,
                                       "-p", std::to_string(remote->sshd.port()), "-o", "BatchMode=yes", "-o",
                                       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                       "HostKeyAlgorithms=+ssh-rsa", "-o", "PubkeyAcceptedAlgorithms=+ssh-rsa",
                                       remote->user.name() + "@127.0.0.1", "cat " + remote->file});
        // A non-zero exit status from ssh marks the run as failed.
        if (bench_wait(pid) != 0)
            state.SkipWithError("ssh failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * remote->size));
}

} // namespace

int main(int argc, char** argv)
{
    // In tiny mode the file is 1 << 20 = 1048576 bytes instead of 256u << 20 = 268435456.
    const bool tiny = bench_init(argc, argv);
    if (!sshd_peer_t::available() || ::access("/usr/bin/ssh", X_OK) != 0) {
        std::cout << "bench_ssh_stream: needs root, sshd and ssh; nothing measured\n";
        return 0;
    }
    const remote_t remote(tiny ? (1 << 20) : (256u << 20));
    bench_register("ssh_stream/ours", tiny, ours, &remote)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench_register("ssh_stream/openssh", tiny, openssh, &remote)->UseRealTime()->Unit(benchmark::kMillisecond);
    // The factor 1.0 / (1 << 20) turns bytes per second into MiB per second for the comparison
    // table.
    return bench_run({{"1. SSH stream of 256 MiB, aes128-ctr and hmac-sha1 (bytes/s)",
                       {"ssh_stream/ours", "bytes_per_second"},
                       {"ssh_stream/openssh", "bytes_per_second"},
                       {1.0 / (1 << 20), "MiB/s"},
                       0.9}},
                      tiny);
}
