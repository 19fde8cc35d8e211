// The daemon's receive path of a client connection: the first byte picks the
// socket (bit 0: admin, else public) and, for a root process, the peer (bit 1:
// a peer that is not root); the rest is one frame's payload. The frame goes
// over a socket pair into a new connection of the daemon, whose event loop
// runs until the frame has been parsed, dispatched through the command table
// and answered. An exception that leaves the loop would end the daemon, so it
// ends the run as a finding.
//
// The daemon is started once on a scratch configuration and started afresh
// after a run that may have left something behind for the next (a rewritten
// configuration, a published record or answer, a component asked for), so
// that every run meets the same daemon. Changes of the daemon's own section
// are skipped: its socket paths and log file are real paths of this machine.
// Components are never started.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>

#include "application.pb.h"
#include "common/lex_key.h"
#include "frame_peer.h"
#include "vadodor/admin_connection.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/public_connection.h"
#include "vadodor/supervisor.h"

namespace {

using socket_t = boost::asio::local::stream_protocol::socket;

// The user a non-root peer runs as.
constexpr uid_t nobody = 65534;

struct scratch_t {
    temp_dir_t dir{"orvex-fuzz-"};
    std::string ini_path = (dir.path() / "orvex.ini").string();
    std::string ini_text = "[Root]\nLogLevel = Error\nLog = Stderr\nDebugIpc = yes\nPublicSocketPath = " +
                           (dir.path() / "pub").string() + "\nAdminSocketPath = " + (dir.path() / "adm").string() +
                           "\nRunDir = " + dir.path().string() + "\nVarLibDir = " + dir.path().string() +
                           "\nCacheDir = " + dir.path().string() + "\nTempDir = " + dir.path().string() +
                           "\n\n[ScanEngine]\nMaxForks = 4\n\n[MailD]\nRepackPassword = secret\n";
};

scratch_t& scratch()
{
    static scratch_t kept;
    return kept;
}

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The scratch configuration as it was at the first run.
void restore_ini()
{
    const scratch_t& kept = scratch();
    if (read_text(kept.ini_path) != kept.ini_text)
        std::ofstream(kept.ini_path, std::ios::binary | std::ios::trunc) << kept.ini_text;
}

std::unique_ptr<cf_inventory_t>& kept_daemon()
{
    static std::unique_ptr<cf_inventory_t> kept;
    return kept;
}

// The daemon, started on the scratch configuration when none runs, logging
// nowhere at Debug.
cf_inventory_t& daemon()
{
    // The scratch directory is made first, so that it outlives the daemon at exit.
    const std::string& ini_path = scratch().ini_path;
    std::unique_ptr<cf_inventory_t>& kept = kept_daemon();
    if (!kept) {
        restore_ini();
        kept = std::make_unique<cf_inventory_t>();
        kept->supervisor().start("/proc/self/exe", ini_path, false);
        kept->monitor().set_exe_lookup([](ox::Application) { return std::string(); });
        cf_set_log(std::make_shared<fuzz_discard_log_t>());
        cf_log_t::level_ = cf_log_t::Debug;
    }
    return *kept;
}

// True when handling the request may leave state in the daemon beyond its
// configuration file: records and answers kept by the hubs, the monitor's
// attempts to start a service.
bool leaves_state(const ox::Public2VadodorMessage& request)
{
    using in = ox::Public2VadodorMessage;
    switch (request.tag()) {
        case in::GET_SE_REQUEST:
        case in::GET_FCHECK_REQUEST:
        case in::MY_APPINFO_NOTIFICATION:
        case in::MY_INCIDENTS_NOTIFICATION:
        case in::ANSWER_TO_QUESTION_REQUEST: return true;
        default: return false;
    }
}

bool leaves_state(const ox::Admin2VadodorMessage&)
{
    return false;
}

// True when the request would change the daemon's own section.
template <typename Request>
bool changes_root(const Request& request)
{
    for (const ox::LexOption& option : request.lexmap().option())
        if (cf_lex_key_eq(option.key(), "Root"))
            return true;
    return cf_lex_key_eq(request.section(), "Root") ||
           (request.has_config() && request.config().app() == ox::APP_VADODOR);
}

// Both ends of a socket pair; the peer's credentials are those of the process
// when the pair is made, so a root process makes it as `nobody` on request.
void make_pair(socket_t& ours, socket_t& theirs, bool unprivileged)
{
    const bool switched = unprivileged && ::geteuid() == 0 && ::seteuid(nobody) == 0;
    boost::asio::local::connect_pair(ours, theirs);
    if (switched && ::seteuid(0) != 0)
        std::abort();
}

// Hands the payload to a new connection and runs the daemon until the
// connection has answered and gone.
template <typename Connection>
void exchange(cf_inventory_t& inventory, std::string_view payload, bool unprivileged)
{
    boost::asio::io_context& io = inventory.io_service();
    auto ours = std::make_shared<socket_t>(io);
    socket_t theirs(io);
    make_pair(theirs, *ours, unprivileged);
    theirs.non_blocking(true);
    // Admitted as the servers admit, by a count of its own: every exchange is
    // the peer's only connection.
    auto peer = std::make_shared<cf_client_peers_t>(io, inventory.shutdown_signal(), "Fuzz server")->admit(ours->native_handle());
    std::make_shared<Connection>(inventory)->start(std::move(ours), std::move(peer));
    auto run_ready = [&io] {
        io.restart();
        return io.poll();
    };
    fuzz_exchange(theirs.native_handle(), fuzz_frame(payload), run_ready);
    theirs.close();
    while (run_ready() > 0) {
    }
}

template <typename Connection>
void run_one(std::string_view payload, bool unprivileged)
{
    typename Connection::in_message_t request;
    const bool parsed = request.ParsePartialFromArray(payload.data(), static_cast<int>(payload.size()));
    if (parsed && changes_root(request))
        return;
    exchange<Connection>(daemon(), payload, unprivileged);
    if ((parsed && leaves_state(request)) || read_text(scratch().ini_path) != scratch().ini_text)
        kept_daemon().reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool unprivileged = data[0] & 2;
    if (data[0] & 1)
        run_one<cf_admin_connection_t>(payload, unprivileged);
    else
        run_one<cf_public_connection_t>(payload, unprivileged);
    return 0;
}
