/*
 * Checks that a syslog sink from cf_make_log sends each line as a datagram to /dev/log, carrying
 * the priority built from facility and level, the ident and the pid. A forked child puts its own
 * socket at /dev/log and passes what it receives back through a pipe. The test skips where the
 * namespace or the bind is refused.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/make_log.h"
#include "log.pb.h"

namespace {

struct syslog_case_t {
    std::optional<int> facility;
    cf_log_t::level_t level;
    std::string expected_priority;
};

// In a private mount namespace, a datagram listener of the test takes the place
// of the system log at /dev/log; each sink made from `record` logs one line
// there. Returns the datagrams received, one per line, or "skip: <why>".
std::string received_by_system_log(const std::vector<syslog_case_t>& cases, pid_t& child)
{
    int out[2];
    if (::pipe(out) != 0)
        return "skip: pipe";
    child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        auto report = [&](const std::string& text) {
            (void)::write(out[1], text.data(), text.size());
            ::_exit(0);
        };
        // Making every mount private first keeps the tmpfs over /dev out of the parent's
        // namespace; these calls need privilege, so their failure means skip.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev", "tmpfs", 0, nullptr) != 0)
            report("skip: no private mount namespace");
        int listener = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            report("skip: bind /dev/log");
        // Each recv is bounded at five seconds, so a sink that sends nothing gives "no datagram"
        // instead of hanging the child.
        timeval limit{5, 0};
        ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string received;
        for (const auto& one : cases) {
            ox::Log record;
            record.set_type(ox::Log::SYSLOG);
            record.set_ident("orvex-test");
            if (one.facility)
                record.set_facility(static_cast<ox::Log::LogFacility>(*one.facility));
            auto sink = cf_make_log(record);
            sink->open();
            sink->write(one.level, "disk failed");
            // One byte stays unread, so the zeroed buffer always ends in a NUL for the string
            // built below.
            char datagram[512] = {};
            if (::recv(listener, datagram, sizeof datagram - 1, 0) <= 0)
                report("no datagram");
            received += std::string(datagram) + "\n";
        }
        report(received);
    }
    ::close(out[1]);
    std::string text;
    char chunk[512];
    // Reads until end of file, which comes once the child exits and its write end closes.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST(SyslogLog, LinesReachTheSystemLogWithPriorityIdentityAndPid)
{
    // The priority is facility times 8 plus severity. LOCAL3 is 19, so 152 plus warning 4 gives
    // <156>. The daemon facility (24) plus error (3) gives <27>, also when no facility is set and
    // for the raw value 5.
    const std::vector<syslog_case_t> cases = {
        {ox::Log::DAEMON, cf_log_t::Error, "<27>"},
        {std::nullopt, cf_log_t::Error, "<27>"},
        {5, cf_log_t::Error, "<27>"},
        {ox::Log::USER, cf_log_t::Debug, "<15>"},
        {ox::Log::MAIL, cf_log_t::Info, "<22>"},
        {ox::Log::LOCAL3, cf_log_t::Warning, "<156>"},
        {ox::Log::LOCAL7, cf_log_t::Notice, "<189>"},
    };
    pid_t child = 0;
    std::string received = received_by_system_log(cases, child);
    if (received.starts_with("skip: "))
        GTEST_SKIP() << received;
    // The sink ran in the child, so the child's pid is the one the line carries; whatever lies
    // between priority and suffix is not checked.
    std::string suffix = " orvex-test[" + std::to_string(child) + "]: disk failed";
    std::istringstream lines(received);
    for (const auto& one : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << received;
        EXPECT_TRUE(line.starts_with(one.expected_priority)) << line;
        EXPECT_TRUE(line.ends_with(suffix)) << line;
    }
}

} // namespace
