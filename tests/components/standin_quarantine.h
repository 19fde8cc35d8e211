#pragma once
// The stand-in file checker's quarantine: files moved out of the way, their
// bytes kept in memory, listed to subscribers and deleted, restored or (never
// successfully: the test string cannot be cured) cured on request.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fcheck_client_ipc.pb.h"

// Reads the threatened file at `path` into `content` and removes it; the
// failure's code, EC_OK on success.
ox::ErrorCode standin_take_file(const std::string& path, std::string& content);

// The quarantine entry of `threat`'s file, `entry_id` in chunk `chunk_id`.
ox::QEntry standin_qentry_of(const ox::FileThreat& threat, const std::string& entry_id, const std::string& chunk_id);

// A new file at `path` with `content` and the permission bits of `stat`; an
// existing file is left alone. The failure's code, EC_OK on success.
ox::ErrorCode standin_restore_file(const std::string& content, const ox::FileStat& stat, const std::string& path);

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

    std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::vector<kept_t> kept_;
};
