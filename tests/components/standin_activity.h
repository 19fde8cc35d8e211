#pragma once
// What the clients of the stand-in's own sockets did since its last statistics
// report, and that report: the client triple (connected at the period's start,
// come and gone during it) that tells an idle service from a busy one, and
// per requester the files and bytes scanned.

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include <google/protobuf/message.h>

#include "application.pb.h"

class standin_activity_t {
public:
    // The process's one record.
    static standin_activity_t& instance();

    void connected();
    void disconnected();
    // One file of `bytes` scanned for the process `pid` of `origin`.
    void scanned(ox::Application origin, std::uint32_t pid, std::uint64_t bytes);

    // Fills the `stat` field of `notification`, the role's statistics
    // notification, with the period that ends now, and starts the next one.
    void report(ox::Application app, google::protobuf::Message& notification);

private:
    struct scans_t {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };

    std::mutex mutex_;
    std::uint64_t open_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t in_ = 0;
    std::uint64_t out_ = 0;
    std::map<std::pair<ox::Application, std::uint32_t>, scans_t> scans_;
    std::uint64_t ncheck_rounds_ = 0;
};
