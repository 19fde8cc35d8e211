#pragma once
// A bounded queue of file chunks: a producer thread walks the given paths and
// reads each regular file in chunks of a fixed size into the queue, waiting
// while what the queued chunks hold (their data, paths included) reaches the
// limit or their paths reach 4 MiB; the scan on the event loop takes them
// from the front. Every member may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "ctl/file_reader.h"
#include "ctl/ncheck_chunk.h"
#include "error.pb.h"

class oc_ncheck_queue_t {
public:
    // Starts the producer over `paths` read from `source`. A file of n bytes
    // gives n / chunk_size full chunks and one last chunk of the rest (empty
    // when nothing is left); a read that fails ends the file with a chunk
    // that carries the failure. With a `read_limit` (not zero) every chunk
    // carries its file's clock, started when a chunk of the file first reaches
    // the head of the queue (the scan takes the file up, however far ahead it
    // was read), and a file still being read `read_limit` after that ends with
    // "Scan timeout expired". A file that cannot be opened is logged by the
    // walk and skipped; a directory that cannot be walked is one chunk with
    // the failure.
    // At most 256 files with a place (which holds a directory open) are in the
    // queue or in the hands of the consumer at once.
    oc_ncheck_queue_t(std::uint32_t byte_limit, std::uint32_t chunk_size, std::vector<std::string> paths,
                      std::shared_ptr<oc_file_source_t> source, std::chrono::milliseconds read_limit = {});
    // Stops and joins the producer, also when it waits for room.
    ~oc_ncheck_queue_t();
    oc_ncheck_queue_t(const oc_ncheck_queue_t&) = delete;
    oc_ncheck_queue_t& operator=(const oc_ncheck_queue_t&) = delete;

    // Consumer side. front() is valid until pop(); neither on an empty queue.
    const oc_ncheck_chunk_t& front() const;
    void pop();
    bool empty() const;
    // No chunk is left and the producer has walked every path.
    bool finished() const;
    // The error code of the first directory that could not be walked; EC_OK
    // when there was none.
    ox::ErrorCode walk_status() const;

    // `slot` runs, on the producer's thread, when the queue goes from empty to
    // one chunk and once when the producer ends.
    boost::signals2::connection subscribe(std::function<void()> slot);

private:
    struct held_places_t;

    void path_producer(std::stop_token stop, const std::vector<std::string>& paths);
    void read_file(const std::stop_token& stop, const oc_walked_file_t& file);
    void walk_failed(const std::stop_token& stop, const std::string& path, const std::exception_ptr& why);
    // The file's place, once fewer than the bound are held; null when the
    // source gives none or the queue is being destroyed.
    std::shared_ptr<const oc_file_place_t> hold_place(const std::stop_token& stop, const oc_file_reader_t& reader);
    // Appends the chunk, first waiting while it would bring what the queue
    // holds, or the paths in it, to their limit (a chunk into an empty queue
    // never waits). Returns false, the chunk dropped, when the queue is being
    // destroyed.
    bool push(const std::stop_token& stop, oc_ncheck_chunk_t chunk);
    // Starts the clock of the file at the head, if any; mutex_ is held.
    void start_clock_at_head();

    const std::uint32_t byte_limit_;
    const std::uint32_t chunk_size_;
    const std::chrono::milliseconds read_limit_;
    std::shared_ptr<oc_file_source_t> source_;
    std::shared_ptr<held_places_t> held_places_;
    boost::signals2::signal<void()> ready_;
    mutable std::mutex mutex_;
    std::condition_variable_any room_;
    std::list<oc_ncheck_chunk_t> chunks_;
    std::uint64_t queued_bytes_ = 0;
    std::uint64_t queued_path_bytes_ = 0;
    bool end_of_input_ = false;
    ox::ErrorCode walk_status_ = ox::EC_OK;
    // Last: the thread starts once everything it uses is there, and stops
    // before any of it goes.
    std::jthread producer_;
};
