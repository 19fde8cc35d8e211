#pragma once
// The daemon's public and admin sockets, played by the test with scripted
// replies: each request of a tag is answered with the replies set for it, and
// notify() sends a notification to every public client connected.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin_unix_server.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

class info_daemon_t {
public:
    using public_tag_t = ox::Public2VadodorMessage::MessageTag;
    using admin_tag_t = ox::Admin2VadodorMessage::MessageTag;

    // Serves `dir`/public and `dir`/admin.
    explicit info_daemon_t(const std::string& dir);
    ~info_daemon_t();

    const std::string public_path;
    const std::string admin_path;

    // The answers to each request, in order; set before the tool runs.
    std::map<public_tag_t, std::vector<ox::Vadodor2PublicMessage>> public_replies;
    std::map<admin_tag_t, std::vector<ox::Vadodor2AdminMessage>> admin_replies;

    // Sends `message` to every public client connected now.
    void notify(const ox::Vadodor2PublicMessage& message);
    // The public requests received so far.
    std::vector<ox::Public2VadodorMessage> public_requests() const;
    // The admin requests received so far.
    std::vector<ox::Admin2VadodorMessage> admin_requests() const;
    // The number of public clients subscribed to statistics or application info.
    std::size_t followers() const;

private:
    void serve_public(int fd);
    void serve_admin(int fd);

    mutable std::mutex mutex_;
    std::vector<ox::Public2VadodorMessage> public_requests_;
    std::vector<ox::Admin2VadodorMessage> admin_requests_;
    std::vector<int> followers_;
    std::unique_ptr<unix_server_t> public_, admin_;
};
