#pragma once
// A running orvex-vadodor for the benchmarks that talk to it as its clients
// do: its configuration, its sockets, its processor time and its memory.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

// Writes one frame: the length in host byte order, then the bytes.
void write_frame(int fd, const std::string& bytes);
// Reads one frame into *bytes; false at the end of the stream.
bool read_frame(int fd, std::string* bytes);

// The resident size of the process, in bytes; 0 when it is gone.
double resident_bytes(pid_t pid);

// orvex-vadodor in the foreground on a minimal configuration in `dir` with
// `more_sections` after its Root section, no component running, `extra`
// added to its environment; stopped with SIGTERM at the end.
class bench_daemon_t {
public:
    explicit bench_daemon_t(const temp_dir_t& dir, const std::string& more_sections = "",
                            const std::map<std::string, std::string>& extra = {});
    ~bench_daemon_t();
    bench_daemon_t(const bench_daemon_t&) = delete;
    bench_daemon_t& operator=(const bench_daemon_t&) = delete;

    // A blocking connection to the public socket, waiting up to `patience`
    // for the daemon to listen. Throws std::runtime_error when it never does.
    int connect(std::chrono::seconds patience = std::chrono::seconds(10)) const;

    pid_t pid() const { return pid_; }
    // The processor time the daemon has used so far, its own and the
    // kernel's on its behalf, in seconds.
    double cpu_seconds() const;

private:
    std::string public_socket_;
    pid_t pid_;
};
