#pragma once
// The client side of the stand-in NSS-volume scanner: a socket on which it
// serves the scanner's client protocol with the threats and quarantine entries
// it holds. Subscribers get the whole list and then the empty notification
// that closes it; an operation is answered first, then the record with its
// longer history goes to every subscriber. Quarantining a threat moves its
// file into the quarantine, restoring an entry writes the file back where the
// request says (or where it came from), rescanning finds the same threats
// again, and deleting removes the record. Threats come from the test or from
// a scan of the volumes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "nss_client_ipc.pb.h"
#include "standin_unix_server.h"

class standin_nss_clients_t {
public:
    // Listens on `path`, replacing whatever socket was there.
    explicit standin_nss_clients_t(const std::string& path);
    ~standin_nss_clients_t();

    // Keeps `threat` under its own id and shows it to the subscribers.
    void add_threat(const ox::FileThreat& threat);
    // Reads every file below `dir` and keeps each one that holds the test
    // string as a threat found by the NSS scanner.
    void scan_volumes(const std::string& dir);
    // Keeps `entry` with the file's `content` and shows it to the subscribers.
    void add_entry(const ox::QEntry& entry, const std::string& content);

    // What curing a threat or an entry comes to (the test string cannot be cured).
    std::atomic<ox::ErrorCode> cure_result{ox::EC_CAN_NOT_BE_CURED};
    // Sees every request first; returning true keeps the stand-in's own answer back.
    std::function<bool(int fd, const nss::ClientMessage& request)> script;

    // Every message that the clients sent, in arrival order.
    std::vector<nss::ClientMessage> requests() const;

private:
    struct kept_entry_t {
        ox::QEntry entry;
        std::string content;
    };

    void serve(int fd);
    void answer(int fd, const nss::ClientMessage& request);
    void list_threats(int fd);
    void list_entries(int fd);
    void operate_on_threat(int fd, const nss::ClientMessage& request);
    void operate_on_entry(int fd, const nss::ClientMessage& request);
    // Carries out the entry operation; the outcome's code.
    ox::ErrorCode apply(const nss::ClientMessage& request, kept_entry_t& kept);
    void quarantine(const ox::FileThreat& threat);
    void show(const nss::ServerMessage& notification);

    mutable std::mutex mutex_;
    std::vector<nss::ClientMessage> requests_;
    std::vector<ox::FileThreat> threats_;
    std::vector<kept_entry_t> entries_;
    std::uint32_t next_threat_ = 1;
    std::uint32_t next_entry_ = 1;
    std::set<int> threat_subscribers_;
    std::set<int> quarantine_subscribers_;
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
