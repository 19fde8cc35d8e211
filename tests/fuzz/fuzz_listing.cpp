// The remote walk's listing reader on arbitrary command output: the header
// ("<device>:<inode> <file type>" and the file system's type), the names as
// "ls -b" escapes them, the bound of a line. The first byte: bit 0 a resumed
// listing (after the name "m"), bits 1-3 how many names the walk takes before
// it wants no more (0: all), bits 4-7 the size of each data packet (a power
// of two up to 32 KiB); the rest is the command's standard output, sent on a
// session channel of a connection played in the process, then its end.
// Whatever comes, the walk hears of one node at most, of names in strictly
// rising order after the mark, never ".", ".." or one holding "/" or NUL,
// and of one end; anything else ends the run as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "../ssh/fake_transport_layer.h"
#include "ctl/exec_ls.h"
#include "ctl/ssh_session_pool.h"
#include "frame_peer.h"

namespace {

using ox::ssh::test::packet_t;
using ox::ssh::test::wire_t;

// The local window of a session channel: the most a server may send unasked.
constexpr std::size_t window = 0x30000;

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The Warnings of refused listings are formatted, and dropped.
    cf_set_log(std::make_shared<fuzz_discard_log_t>());
    cf_log_t::level_ = cf_log_t::Debug;
    const std::uint8_t options = data[0];
    const std::string after = options & 1 ? "m" : "";
    const unsigned wanted = (options >> 1) & 7;
    const std::size_t chunk = std::size_t{1} << (options >> 4);
    const std::string output(reinterpret_cast<const char*>(data + 1), std::min(size - 1, window));

    boost::asio::io_context io;
    auto wire = std::make_shared<wire_t>();
    oc_ssh_session_pool_t pool(io, std::make_unique<ox::ssh::test::fake_transport_layer_t>(wire), 1);
    int nodes = 0;
    int ends = 0;
    unsigned names = 0;
    std::string previous = after;
    pool.submit(std::make_unique<oc_exec_ls_t>(
        "/r", after,
        oc_exec_ls_t::reader_t{[&](const oc_exec_ls_t&, const oc_remote_node_t&) {
                                   ++nodes;
                                   return true;
                               },
                               [&](const std::string& name) {
                                   check(ends == 0 && nodes == 1 && name > previous && name != "." && name != ".."
                                         && name.find_first_of(std::string("/\0", 2)) == std::string::npos);
                                   previous = name;
                                   return ++names != wanted;
                               },
                               [&](const oc_exec_ls_t&, oc_exec_ls_t::end_t) { ++ends; }}));
    // The channel's open, as the server confirms it.
    const std::string open = wire->sent.back();
    const std::uint32_t channel = static_cast<std::uint8_t>(open[15]);
    wire->deliver(packet_t(91).u32(channel).u32(channel).u32(window).u32(0x8000));
    wire->deliver(packet_t(99).u32(channel));
    for (std::size_t at = 0; at < output.size(); at += chunk)
        wire->deliver(packet_t(94).u32(channel).str(output.substr(at, chunk)));
    wire->deliver(packet_t(96).u32(channel));
    wire->deliver(packet_t(97).u32(channel));
    io.poll();
    check(nodes <= 1 && ends == 1);
    return 0;
}
