#pragma once
// One piece of one file, as the chunk queue hands it to a scan.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "ctl/file_place.h"

// The time a file has to be handed on to the service, shared by its chunks.
// It runs from the file's turn with the service, not from its reading: the
// reader runs far ahead of a slow service, and that wait is not the file's.
class oc_file_clock_t {
public:
    explicit oc_file_clock_t(std::chrono::milliseconds limit) : limit_(limit) {}

    // Starts the time now; once started, later calls change nothing. Called by
    // the chunk queue when a chunk of the file reaches its head.
    void start();
    // The end of the time; none before the clock is started.
    std::chrono::steady_clock::time_point deadline() const { return deadline_.load(); }

private:
    const std::chrono::milliseconds limit_;
    std::atomic<std::chrono::steady_clock::time_point> deadline_{std::chrono::steady_clock::time_point::max()};
};

struct oc_ncheck_chunk_t {
    // The file's path as the walk gave it.
    std::string path;
    std::string data;
    // The chunk was read full: more chunks of the file may follow. False on
    // the file's last chunk.
    bool more = false;
    // Where the file was found, to write it back; null when it may not be.
    std::shared_ptr<const oc_file_place_t> place;
    // Set on the last chunk of a file whose reading failed (data is then empty
    // and the chunks before it were only part of the file), and on the one
    // chunk of a directory that could not be walked.
    std::exception_ptr failure;
    // The file's time; null without a time limit.
    std::shared_ptr<oc_file_clock_t> clock;

    std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
    // By when the file's last chunk must be handed on to the service; none
    // without a time limit or before the file's turn.
    std::chrono::steady_clock::time_point deadline() const
    {
        return clock ? clock->deadline() : std::chrono::steady_clock::time_point::max();
    }
    bool expired() const { return std::chrono::steady_clock::now() > deadline(); }
    // The bytes of the path and of the place's path: what a file holds for as
    // long as it is not finished.
    std::size_t path_bytes() const;
    // The memory that the chunk holds: its data, its paths and itself, so
    // that chunks of empty files with long paths count too.
    std::size_t held_size() const { return sizeof *this + data.size() + path_bytes(); }
};

// The failure of a file whose time ran out before its last chunk was handed
// on: "Scan timeout expired".
std::exception_ptr oc_scan_timeout_failure();
