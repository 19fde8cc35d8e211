#pragma once
// The PID file: the daemon's pid and a line feed, write-locked while the daemon
// runs, so that a second daemon with the same file refuses to start. The file
// is opened once: closing any descriptor of it would drop the lock.

#include <string>

class cf_inventory_t;

class cf_pid_file_t {
public:
    // Creates (mode 0644), locks and writes the file. Logs the failure at Error
    // and throws the bare code 102 when it cannot be opened or locked, 125 when
    // it cannot be written or truncated.
    cf_pid_file_t(cf_inventory_t& inventory, const std::string& path);
    // Closes the descriptor and removes the file.
    ~cf_pid_file_t();

    cf_pid_file_t(const cf_pid_file_t&) = delete;
    cf_pid_file_t& operator=(const cf_pid_file_t&) = delete;

private:
    // Logs "PID file: <call>: <reason>: <path>" (and the explanation, if any)
    // at Error, closes the descriptor and throws `status`.
    [[noreturn]] void fail(const char* call, int error, int status, const char* explanation = nullptr);

    std::string path_;
    int fd_ = -1;
};
