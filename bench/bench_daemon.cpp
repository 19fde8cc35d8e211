/*
 * Starts the daemon under test on a configuration written into a temporary directory, and reaches
 * it and measures it from outside. The constructor writes the configuration, opens the log and
 * spawns the process. The destructor sends SIGTERM and reaps it. In between, connect() retries the
 * public socket until the daemon listens, and the two frame functions carry one length-prefixed
 * message each way. The memory and processor-time readers parse the process's files under /proc by
 * pid.
 */
#include "bench/bench_daemon.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/child_process.h"
#include "common/full_io.h"

void write_frame(int fd, const std::string& bytes)
{
    // The reader expects this exact layout: a raw 4-byte length, then the payload, sent as two
    // separate writes.
    const auto length = static_cast<std::uint32_t>(bytes.size());
    cf_write_all(fd, &length, 4);
    cf_write_all(fd, bytes.data(), bytes.size());
}

bool read_frame(int fd, std::string* bytes)
{
    std::uint32_t length;
    boost::system::error_code error;
    // Only the length read reports failure, so an end of stream before a new frame yields false. A
    // zero length yields an empty string.
    cf_read_all(fd, &length, 4, error);
    if (error)
        return false;
    bytes->resize(length);
    cf_read_all(fd, bytes->data(), length);
    return true;
}

double resident_bytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // A line such as "VmRSS:    1234 kB" gives stod " 1234 kB", which reads 1234 and stops at "
    // kB": 1234 * 1024 = 1263616 bytes. A missing file reads no line, so the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) * 1024;
    return 0;
}

bench_daemon_t::bench_daemon_t(const temp_dir_t& dir, const std::string& more_sections,
                               const std::map<std::string, std::string>& extra)
    : public_socket_((dir / "public.sock").string())
{
    const std::string top = dir.path().string();
    const std::string ini = (dir / "vadodor.ini").string();
    // The temporary stream is flushed and closed at the end of this statement, before the daemon
    // is spawned. `more_sections` lands after Root, so it needs its own section headers.
    std::ofstream(ini) << "[Root]\nPublicSocketPath = " << public_socket_ << "\nAdminSocketPath = " << top
                       << "/admin.sock\nTempDir = " << top << "\nRunDir = " << top << "\nVarLibDir = " << top
                       << "\nCacheDir = " << top << "\n"
                       << more_sections;
    const std::string log = (dir / "vadodor.log").string();
    // With glibc, "e" opens the file close-on-exec. The child still writes to it through the
    // descriptors 1 and 2 that spawning duplicates onto it.
    std::FILE* out = std::fopen(log.c_str(), "we");
    if (!out)
        throw std::runtime_error("cannot write " + log);
    pid_ = bench_spawn({ORVEX_DAEMON_EXE, "-c", ini}, ::fileno(out), ::fileno(out), extra);
    std::fclose(out);
}

bench_daemon_t::~bench_daemon_t()
{
    ::kill(pid_, SIGTERM);
    // Reaping here leaves neither a running daemon nor a zombie behind each benchmark.
    bench_wait(pid_);
}

int bench_daemon_t::connect(std::chrono::seconds patience) const
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so copying at most size-1 bytes keeps a terminating zero.
    std::strncpy(address.sun_path, public_socket_.c_str(), sizeof address.sun_path - 1);
    const auto end = std::chrono::steady_clock::now() + patience;
    // Because this is a do-while, even a zero `patience` makes one attempt. Failed sockets are
    // closed, and the caller owns the returned descriptor.
    do {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    throw std::runtime_error("orvex-vadodor does not listen on " + public_socket_);
}

double bench_daemon_t::cpu_seconds() const
{
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which may hold blanks: the state
    // first, the user and system times 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    // Counting from 0 at the state, the user time is field 11 and the system time is field 12.
    // Both are clock ticks, so 250 ticks at 100 per second make 2.5 s.
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i >= 11)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
