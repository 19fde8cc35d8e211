#pragma once
// The client side of the stand-in file checker: a socket on which it serves the
// FileCheck client protocol. Each scan walks its paths, really reads every
// file, reports the 68-byte EICAR test string as a threat and every other file
// as clean (the members of a tar archive as its nested objects), and finishes
// with `final_status`. Reports leave in notifications of at most 1,000 objects
// while the walk goes on, as a real checker's do. The threats found are kept
// for the threats and quarantine conversations (standin_threats.h).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fcheck_client_ipc.pb.h"
#include "standin_threats.h"
#include "standin_unix_server.h"

// The anti-virus test string.
extern const std::string standin_eicar;

class standin_fcheck_clients_t {
public:
    // Listens on `path` (an existing file there is replaced); keeps the
    // threats it finds in `threats`, or in a store of its own when null.
    explicit standin_fcheck_clients_t(const std::string& path, standin_threats_t* threats = nullptr);
    // Ends the scans under way at their next file and closes every connection.
    ~standin_fcheck_clients_t();

    // The final status of every scan from now on.
    std::atomic<int> final_status{0};
    // Accept scans but never answer them.
    std::atomic<bool> silent{false};
    // Report every file clean without opening it, so that a scan costs the
    // walk alone (for measuring the client).
    std::atomic<bool> unread{false};
    // A pause before each file of a scan, so that a scan lasts.
    std::atomic<std::chrono::milliseconds> delay{std::chrono::milliseconds(0)};

    // Record the paths that flows and proxies carry as empty strings: those
    // of a large tree would cost the test more than it measures in the tool.
    std::atomic<bool> record_paths{true};

    // Every message that the clients sent, in arrival order.
    std::vector<fc::ClientMessage> requests() const;

private:
    void serve(int fd);
    void answer_scan(int fd, const fc::ScanRequest& request, unsigned task_id);
    // Waits the delay before a file; false when the scan is to end instead.
    bool pause_before_file() const;

    std::unique_ptr<standin_threats_t> own_threats_;
    standin_threats_t& threats_;
    mutable std::mutex mutex_;
    std::vector<fc::ClientMessage> requests_;
    unsigned next_task_ = 41;
    std::atomic<bool> closing_{false};
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
