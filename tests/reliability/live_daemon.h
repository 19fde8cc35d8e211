#pragma once
// The real orvex-vadodor on a configuration of the test's own, every path in a
// scratch directory, with the stand-in linked under each component's name; for
// tests that hurt the daemon or its components from outside and then look at
// its log, its descriptors and its memory.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "daemon_test_util.h"

class live_daemon_t {
public:
    // Writes the configuration: a Root section (Debug log with IPC traces to a
    // file, sockets and directories in the scratch directory), a section with
    // ExePath and the given option lines for each component of `components`
    // (its name mapped to its lines), then `more_sections`. Starts the daemon,
    // whose components run the stand-in's `script` (with @DIR@ replaced by the
    // scratch directory), and returns once it serves its public socket; throws
    // std::runtime_error when it does not.
    live_daemon_t(const std::map<std::string, std::string>& components, const std::string& script,
                  const std::string& more_sections = "");
    // Stops the daemon when the test has not.
    ~live_daemon_t();

    // A path in the scratch directory.
    std::string path(const std::string& name) const;
    const std::string& public_socket() const { return public_; }
    const std::string& admin_socket() const { return admin_; }
    const std::string& ini() const { return ini_; }
    pid_t pid() const { return run_->pid(); }

    // The daemon's log file as written so far.
    std::string log() const;
    // How many lines of the log contain `part`.
    std::size_t count(const std::string& part) const;
    // Waits until the log holds `part`; false when it did not come in time.
    bool logged(const std::string& part) const;
    // The pid of the component's `nth` launch (counted from 1), once the log
    // shows it; -1 when it did not come in time.
    pid_t launch_pid(const std::string& component, std::size_t nth) const;

    // The number of the daemon's open descriptors.
    std::size_t descriptors() const;
    // The same once every client connection that the log shows started has
    // been destroyed, so that closed clients no longer count, and the count
    // has held for a moment.
    std::size_t settled_descriptors() const;
    // The daemon's resident size now and at its peak, in KiB.
    long resident_kib() const;
    long peak_resident_kib() const;
    // Starts the peak again from the resident size now; throws
    // std::runtime_error when the kernel does not let it.
    void reset_peak_resident() const;
    // The processor time the daemon has used so far, its own and the
    // kernel's on its behalf, over all its threads.
    std::chrono::milliseconds cpu_time() const;

    // SIGTERM, then the exit status; -1 when the daemon did not end in time.
    // Once stopped, the status again.
    int stop();

private:
    temp_dir_t dir_{"vadodor-"};
    std::string ini_, log_, public_, admin_;
    std::unique_ptr<daemon_run_t> run_;
    bool stopped_ = false;
};

// The process's state as /proc shows it ('R', 'S', 'T' when stopped...);
// 'X' once it is gone.
char process_state(pid_t pid);
// True once the process has ended (it may not have been reaped yet).
bool has_ended(pid_t pid);
