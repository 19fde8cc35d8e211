#pragma once
// The daemon's public socket and a file checker, played by the test: the daemon
// hands out the file checker's socket; the file checker walks the paths of each
// scan, reads every file, reports the EICAR test string as a threat and every
// other file as clean, then finishes with the status the test chose.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fcheck_client_ipc.pb.h"
#include "unix_server.h"
#include "vadodor_public_ipc.pb.h"

// The 68-byte anti-virus test string.
extern const std::string eicar;

class fake_suite_t {
public:
    explicit fake_suite_t(const std::string& dir);

    const std::string public_path;
    const std::string fcheck_path;

    // The uid that GET_FCHECK_RESPONSE names (the tool's own by default).
    std::atomic<unsigned> reply_uid;
    // The final status of every scan.
    std::atomic<int> final_status{0};
    // Accept scans but never answer them.
    std::atomic<bool> silent{false};

    std::vector<ox::Public2VadodorMessage> daemon_requests() const;
    std::vector<fc::ClientMessage> fcheck_requests() const;

private:
    void serve_daemon(int fd);
    void serve_fcheck(int fd);
    void answer_scan(int fd, const fc::ScanRequest& request, unsigned task_id);

    mutable std::mutex mutex_;
    std::vector<ox::Public2VadodorMessage> daemon_requests_;
    std::vector<fc::ClientMessage> fcheck_requests_;
    unsigned next_task_ = 41;
    std::unique_ptr<unix_server_t> daemon_;
    std::unique_ptr<unix_server_t> fcheck_;
};
