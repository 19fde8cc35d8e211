#pragma once
// The stand-in file checker's quarantine: files moved out of the way, their
// bytes kept in memory, listed to subscribers and deleted, restored or (never
// successfully: the test string cannot be cured) cured on request.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fcheck_client_ipc.pb.h"

class standin_quarantine_t {
public:
    // Moves the threatened file into the quarantine: its bytes are kept here
    // and the file is removed. The failure's code, EC_OK on success.
    ox::ErrorCode add(const ox::FileThreat& threat);

    // Answers a request of the quarantine conversation on `fd`; false for a
    // request of another conversation.
    bool answer(int fd, const fc::ClientMessage& request);

private:
    struct kept_t {
        ox::QEntry entry;
        std::string content;
    };

    void list(int fd);
    ox::ErrorCode operate(const fc::ClientMessage& request);
    static ox::ErrorCode restore(const kept_t& kept, const std::string& path);

    std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::vector<kept_t> kept_;
};
