#pragma once
// The daemon's public socket, played by the test, beside the stand-in's file
// checker, network checker and mail service: the daemon hands out their
// sockets to every caller.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "standin_fcheck_clients.h"
#include "standin_maild.h"
#include "standin_ncheck.h"
#include "standin_unix_server.h"
#include "vadodor_public_ipc.pb.h"

class fake_suite_t {
public:
    explicit fake_suite_t(const std::string& dir);

    const std::string public_path;
    const std::string fcheck_path;
    standin_fcheck_clients_t fcheck;
    const std::string ncheck_path;
    standin_ncheck_t ncheck;
    const std::string maild_path;
    standin_maild_t maild;

    // The uid that GET_FCHECK_RESPONSE names (the tool's own by default).
    std::atomic<unsigned> reply_uid;
    // Whether the application information that subscribers get lists the
    // anti-spam component as installed.
    std::atomic<bool> antispam_installed{false};
    // Leave GET_FCHECK_REQUEST unanswered.
    std::atomic<bool> withhold_fcheck{false};
    // Leave GET_NCHECK_REQUEST and GET_MAILD_REQUEST unanswered.
    std::atomic<bool> withhold_services{false};
    // Other than EC_OK: GET_NCHECK_REQUEST and GET_MAILD_REQUEST are refused
    // with this code, without a socket.
    std::atomic<ox::ErrorCode> refuse_services{ox::EC_OK};

    std::vector<ox::Public2VadodorMessage> daemon_requests() const;

private:
    // GET_NCHECK_REQUEST or GET_MAILD_REQUEST.
    static bool asks_for_service(const ox::Public2VadodorMessage& request);
    void serve_daemon(int fd);
    void answer(int fd, const ox::Public2VadodorMessage& request);

    mutable std::mutex mutex_;
    std::vector<ox::Public2VadodorMessage> daemon_requests_;
    std::unique_ptr<unix_server_t> daemon_;
};
