#pragma once
// The stand-in mail service (MailD): a socket on which it serves the client
// protocol. It gathers each serial's data CHECKs and answers the closing
// CHECK with READY: a message holding the EICAR test string gets a rule set
// whose one rule rejects it and a report that names the virus; any other
// message an empty rule set (pass). Cues in the message, for tests:
// "standin-modify" has the message returned changed (the cue becomes
// "standin-modified"); "standin-alarm" is refused with an ALARM as soon as
// the data CHECK holding it arrives, and the rest of that message is ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "maild_client_ipc.pb.h"
#include "standin_unix_server.h"

class standin_maild_t {
public:
    // Listens on `path` (an existing file there is replaced).
    explicit standin_maild_t(const std::string& path);

    // Runs on the serving thread before a verdict (READY) leaves; set it
    // before a client connects.
    std::function<void()> before_verdict;

    // Every message that the clients sent, in arrival order.
    std::vector<md::ClientMessage> requests() const;

private:
    void serve(int fd);

    mutable std::mutex mutex_;
    std::vector<md::ClientMessage> requests_;
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
