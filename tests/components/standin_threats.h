#pragma once
// The threats that the stand-in file checker has found, shared by the sockets
// of every user: kept with the history of the operations on them, listed to
// subscribers (a full list, then the empty notification that closes it), shown
// again to every subscriber when found or changed, and quarantined, deleted,
// ignored or (never successfully) cured on request.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "fcheck_client_ipc.pb.h"
#include "standin_quarantine.h"

// The action that the request of a threat operation asks for.
ox::FileAction standin_threat_action(fc::ClientMessage::ClientMessageTag tag);

class standin_threats_t {
public:
    // Keeps `threat` under a new id, which it sets in `threat`, and shows it
    // to every subscriber.
    void add(ox::FileThreat& threat);

    // Answers a request of the threats or quarantine conversation on `fd`;
    // false for a request of another conversation.
    bool answer(int fd, const fc::ClientMessage& request);

    // The connection `fd` has ended: nothing more is sent to it.
    void forget(int fd);

private:
    void subscribe(int fd);
    void operate(int fd, const fc::ClientMessage& request);
    // Carries out the operation of `tag` on `threat`; the outcome's code.
    ox::ErrorCode apply(fc::ClientMessage::ClientMessageTag tag, const ox::FileThreat& threat);
    void show(const ox::FileThreat& threat);

    std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::vector<ox::FileThreat> threats_;
    std::set<int> subscribers_;
    standin_quarantine_t quarantine_;
};
