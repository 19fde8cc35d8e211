// The tool's receive path of the file checker's scan service: the first byte
// picks the reporter (bit 0: debug, else brief) and the log threshold (bit 1:
// Debug, with the traces, else Info); the rest is one frame's payload. A scan
// client connects to a socket of the target, sends its subscription and scan
// request as the scan command does, and receives the frame; its reports go to
// the reporter, which logs nowhere. A failure that leaves the event loop ends
// the tool the way its main ends it (std::exception or a bare error code);
// anything else would terminate the tool and ends the run as a finding.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "ctl/fcheck_scan.h"
#include "ctl/reporter.h"
#include "frame_peer.h"

namespace {

// The file checker's side: a listening socket in a scratch directory.
class listener_t {
public:
    listener_t() : path_((dir_.path() / "fcheck").string())
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0)
            throw std::runtime_error("listen: " + path_ + ": " + std::strerror(errno));
    }
    ~listener_t() { ::close(fd_); }

    const std::string& path() const { return path_; }
    // The next connected client as a non-blocking socket; -1 on failure.
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

private:
    temp_dir_t dir_{"orvex-fuzz-"};
    std::string path_;
    int fd_ = -1;
};

// Hands the scan's results to the reporter as the scan command does.
class reporting_delegate_t : public oc_fcheck_scan_t::delegate {
public:
    explicit reporting_delegate_t(oc_reporter_t& reporter) : reporter_(reporter) {}

    void on_report(const ox::ScanReport& report) override { reporter_.report(report); }
    void on_threat(const ox::FileThreat& threat) override { reporter_.threat(threat); }
    void on_finished(ox::ErrorCode final_status) override { reporter_.summary(final_status); }
    void on_disks(const google::protobuf::RepeatedPtrField<ox::Disk>&) override {}

private:
    oc_reporter_t& reporter_;
};

const listener_t& listener()
{
    static const listener_t kept;
    return kept;
}

// Runs the ready handlers; after a failure that the tool's main would report,
// the loop is left alone, as the tool ends there.
class tool_loop_t {
public:
    explicit tool_loop_t(boost::asio::io_context& io) : io_(io) {}

    std::size_t run_ready()
    {
        if (ended_)
            return 0;
        try {
            io_.restart();
            return io_.poll();
        } catch (const std::exception&) {
        } catch (ox::ErrorCode) {
        }
        ended_ = true;
        return 0;
    }

private:
    boost::asio::io_context& io_;
    bool ended_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    cf_set_log(std::make_shared<fuzz_discard_log_t>());
    cf_log_t::level_ = (data[0] & 2) ? cf_log_t::Debug : cf_log_t::Info;
    std::shared_ptr<oc_reporter_t> reporter = oc_make_reporter((data[0] & 1) ? DEBUG : BRIEF);
    reporting_delegate_t delegate(*reporter);

    boost::asio::io_context io;
    std::shared_ptr<oc_fcheck_scan_t> client = oc_fcheck_scan_t::connect(io, listener().path());
    const int peer = listener().accept();
    if (peer < 0)
        throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    client->set_delegate(&delegate);
    client->start_scan({"/fuzz"}, {}, false);

    tool_loop_t loop(io);
    const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz_exchange(peer, fuzz_frame(payload), [&loop] { return loop.run_ready(); });
    client->close();
    ::close(peer);
    // The handlers that the close aborted let go of the client.
    tool_loop_t(io).run_ready();
    return 0;
}
