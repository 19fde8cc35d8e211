#pragma once
// A file checker played by the test for the threats and quarantine commands:
// it holds threats and quarantine entries and answers their client protocol
// the way the tool expects of the real one. A threat operation that succeeds
// adds to the threat's history and shows the threat again; an operation on an
// unknown threat or entry fails with "Record not found".

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fcheck_client_ipc.pb.h"
#include "standin_unix_server.h"

class fcheck_records_peer_t {
public:
    // Listens on `path`, replacing whatever socket was there.
    explicit fcheck_records_peer_t(const std::string& path);

    // What the peer holds; set before the tool runs.
    std::vector<ox::FileThreat> threats;
    std::vector<ox::QEntry> entries;
    // Operations on these entry ids fail with "Permission denied".
    std::set<std::string> refused_entries;
    // How the quarantine listing ends.
    ox::ErrorCode list_result = ox::EC_OK;
    // Sees every request first; returning true keeps the peer's own answer back.
    std::function<bool(int fd, const fc::ClientMessage& request)> script;

    // Every message the tool sent, in arrival order.
    std::vector<fc::ClientMessage> requests() const;
    // The requests with tag `tag`.
    std::vector<fc::ClientMessage> requests(fc::ClientMessage::ClientMessageTag tag) const;

private:
    void serve(int fd);
    void answer(int fd, const fc::ClientMessage& request);
    void list_threats(int fd);
    void operate_on_threat(int fd, const fc::ClientMessage& request);
    void list_entries(int fd);
    void operate_on_entry(int fd, const fc::ClientMessage& request);

    mutable std::mutex mutex_;
    std::vector<fc::ClientMessage> requests_;
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
