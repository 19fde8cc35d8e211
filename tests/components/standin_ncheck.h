#pragma once
// The stand-in network checker (RedIdovo): a socket on which it serves the
// client protocol. It grants a send window on HELLO and gives back the room
// of every chunk it receives, scans each job's bytes as the file checker
// does (the EICAR test string is a threat), and with cure asked for reports
// an infected job cured: in place, its cured bytes downloadable, or by
// deletion. Cues in the data, for tests: a job whose bytes hold
// "standin-alarm" is refused with an ALARM as soon as that chunk arrives;
// an infected job holding "standin-download-alarm" is refused with an ALARM
// in the middle of its download.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ncheck_client_ipc.pb.h"
#include "standin_unix_server.h"

class standin_ncheck_t {
public:
    // Listens on `path` (an existing file there is replaced).
    explicit standin_ncheck_t(const std::string& path);

    // The window granted on HELLO; 0 grants none.
    std::atomic<std::int32_t> window{16 << 20};
    // Takes in no more than this many bytes of data a second; 0: as fast as it can.
    std::atomic<std::uint32_t> bytes_per_second{0};
    // Cure by deletion instead of in place.
    std::atomic<bool> cure_by_deletion{false};
    // The bytes of a file cured in place.
    void set_cured_content(const std::string& content);
    // Runs on the serving thread before a cure leaves: the report of a file
    // cured by deletion, the download of one cured in place. Set it before a
    // client connects.
    std::function<void()> before_cure;
    // Runs on the serving thread before the report of a file to be cured
    // leaves, when the client has begun no step of the cure. Set it before a
    // client connects.
    std::function<void()> before_cure_report;

    // Grants `bytes` more to every client connected now.
    void grant(std::int32_t bytes);

    // Every message that the clients sent, in arrival order.
    std::vector<nc::ClientMessage> requests() const;

private:
    struct job_t {
        std::string data;
        bool refused = false;
        std::string cured;
        bool alarm_in_download = false;
    };

    void serve(int fd);
    // Writes one message; the serving thread and grant() may both write.
    void send(int fd, const nc::ServerMessage& message);
    void handle(int fd, const nc::ClientMessage& request, std::map<std::uint32_t, job_t>& jobs);
    void scan(int fd, std::uint32_t job_id, const nc::ScanOptions& options, job_t& job);
    void download(int fd, std::uint32_t job_id, const job_t& job);

    mutable std::mutex mutex_;
    std::vector<nc::ClientMessage> requests_;
    std::vector<int> clients_;
    std::mutex write_mutex_;
    std::string cured_content_ = "cured by the stand-in\n";
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
