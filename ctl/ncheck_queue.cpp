/*
 * A producer thread walks the paths through the source and cuts each file into chunks under one
 * mutex, while the consumer takes them from the front with front() and pop(). push waits on room_
 * when the queued bytes or paths reach their limits, and pop wakes it. The ready_ signal fires
 * when the queue goes from empty to one chunk, and again at the end of a walk that was not
 * stopped. A separate counter, with its own mutex and condition variable, caps how many file
 * places are held at once. Each file's read clock starts when one of its chunks becomes the head.
 */
#include "ctl/ncheck_queue.h"

#include "common/error.h"

namespace {

// Each place holds its directory open: this bounds the descriptors that the
// files on their way through the scan keep.
const std::size_t max_held_places = 256;

// The paths of the queued chunks, within the byte limit: the limit is what
// file data may be read ahead, and a tree of empty files with deep paths
// would fill it with paths alone.
const std::uint64_t max_queued_path_bytes = 4 << 20;

} // namespace

// Shared through a shared_ptr because each place's deleter captures a copy, so a place released
// after the queue is gone still finds its counter.
struct oc_ncheck_queue_t::held_places_t {
    std::mutex mutex;
    // The `_any` variant is the one whose wait accepts a stop_token, which lets the destructor
    // wake a producer blocked here.
    std::condition_variable_any released;
    std::size_t count = 0;
};

oc_ncheck_queue_t::oc_ncheck_queue_t(std::uint32_t byte_limit, std::uint32_t chunk_size,
                                     std::vector<std::string> paths, std::shared_ptr<oc_file_source_t> source,
                                     std::chrono::milliseconds read_limit)
    : byte_limit_(byte_limit), chunk_size_(chunk_size), read_limit_(read_limit), source_(std::move(source)),
      held_places_(std::make_shared<held_places_t>()),
      producer_([this, paths = std::move(paths)](std::stop_token stop) { path_producer(stop, paths); })
{
}

oc_ncheck_queue_t::~oc_ncheck_queue_t()
{
    // Requesting stop wakes the stop-aware waits in push and hold_place, so the join cannot hang
    // on a full queue or on the place bound.
    producer_.request_stop();
    producer_.join();
}

void oc_ncheck_queue_t::path_producer(std::stop_token stop, const std::vector<std::string>& paths)
{
    oc_walk_callbacks_t callbacks;
    // Stopping throws oc_walk_stopped_t out of the callbacks; it unwinds through for_each_file and
    // is caught below.
    callbacks.file = [this, &stop](const oc_walked_file_t& file) {
        if (stop.stop_requested())
            throw oc_walk_stopped_t();
        read_file(stop, file);
    };
    callbacks.subtree_failed = [this, &stop](const std::string& path, const std::exception_ptr& why) {
        walk_failed(stop, path, why);
    };
    callbacks.stopped = [&stop] { return stop.stop_requested(); };
    try {
        source_->for_each_file(paths, callbacks);
    } catch (const oc_walk_stopped_t&) {
        // A stopped walk neither sets end_of_input_ nor signals, so finished() stays false.
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end_of_input_ = true;
    }
    // Signalled outside the lock because slots may call members that take the non-recursive
    // mutex_.
    ready_();
}

void oc_ncheck_queue_t::walk_failed(const std::stop_token& stop, const std::string& path,
                                    const std::exception_ptr& why)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the first failed directory's code is kept; later failures still queue their own
        // chunks.
        if (walk_status_ == ox::EC_OK)
            walk_status_ = cf_proto_code_of(why);
    }
    oc_ncheck_chunk_t chunk;
    chunk.path = path;
    chunk.failure = why;
    if (!push(stop, std::move(chunk)))
        throw oc_walk_stopped_t();
}

std::shared_ptr<const oc_file_place_t> oc_ncheck_queue_t::hold_place(const std::stop_token& stop,
                                                                     const oc_file_reader_t& reader)
{
    // A file without a place takes no slot, so only files with places count towards the 256.
    std::unique_ptr<oc_file_place_t> place = reader.place();
    if (!place)
        return nullptr;
    {
        std::unique_lock<std::mutex> lock(held_places_->mutex);
        // The wait returns false only when stop was requested while the bound was still reached.
        if (!held_places_->released.wait(lock, stop, [this] { return held_places_->count < max_held_places; }))
            throw oc_walk_stopped_t();
        ++held_places_->count;
    }
    // The deleter runs when the last chunk or job sharing the place lets go; it frees one slot and
    // wakes one waiting producer.
    return std::shared_ptr<const oc_file_place_t>(place.release(), [held = held_places_](const oc_file_place_t* p) {
        delete p;
        {
            std::lock_guard<std::mutex> lock(held->mutex);
            --held->count;
        }
        held->released.notify_one();
    });
}

void oc_ncheck_queue_t::read_file(const std::stop_token& stop, const oc_walked_file_t& file)
{
    std::unique_ptr<oc_file_reader_t> reader = source_->open(file);
    std::shared_ptr<const oc_file_place_t> place = hold_place(stop, *reader);
    // Wall time from the file's turn: a file holds the scan as long by being
    // read as by waiting for a service slower than the disk.
    const auto clock = read_limit_.count() > 0 ? std::make_shared<oc_file_clock_t>(read_limit_) : nullptr;
    for (bool more = true; more;) {
        oc_ncheck_chunk_t chunk;
        chunk.path = file.path;
        chunk.place = place;
        chunk.clock = clock;
        chunk.data.resize(chunk_size_);
        std::size_t filled = 0;
        try {
            // `got` starts at 1 to enter the loop, which stops on a full chunk or a zero read. For
            // example, with 64 KiB chunks a 100 KiB file gives a full chunk and then one of 36
            // KiB, and a file of exactly 64 KiB gives a full chunk and then an empty one.
            for (std::size_t got = 1; filled < chunk_size_ && got > 0; filled += got)
                got = reader->read(chunk.data.data() + filled, chunk_size_ - filled);
        } catch (const std::exception&) {
            chunk.failure = std::current_exception();
            // On a failure the bytes read so far are dropped, so the chunk carries only the
            // failure.
            filled = 0;
        }
        // A file without end (or a huge one) cannot hold the scan past its time.
        if (filled == chunk_size_ && chunk.expired()) {
            chunk.failure = oc_scan_timeout_failure();
            filled = 0;
        }
        if (stop.stop_requested())
            throw oc_walk_stopped_t();
        more = !chunk.failure && filled == chunk_size_;
        chunk.data.resize(filled);
        // This frees the unused part of the chunk_size_ buffer, so a short chunk does not keep the
        // whole allocation.
        chunk.data.shrink_to_fit();
        chunk.more = more;
        if (!push(stop, std::move(chunk)))
            throw oc_walk_stopped_t();
    }
}
bool oc_ncheck_queue_t::push(const std::stop_token& stop, oc_ncheck_chunk_t chunk)
{
    std::size_t listed;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The empty-queue case lets a chunk larger than the limit through. The test is strict:
        // with a 1 MiB limit and 960 KiB queued, a 64 KiB chunk waits.
        bool room = room_.wait(lock, stop, [this, &chunk] {
            return chunks_.empty() || (queued_bytes_ + chunk.held_size() < byte_limit_ &&
                                       queued_path_bytes_ + chunk.path_bytes() < max_queued_path_bytes);
        });
        if (!room)
            return false;
        queued_bytes_ += chunk.held_size();
        queued_path_bytes_ += chunk.path_bytes();
        chunks_.push_back(std::move(chunk));
        listed = chunks_.size();
        // The consumer drains the queue to empty, so it only needs waking on the empty-to-one
        // transition.
        if (listed == 1)
            start_clock_at_head();
    }
    if (listed == 1)
        ready_();
    return true;
}

const oc_ncheck_chunk_t& oc_ncheck_queue_t::front() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The reference stays valid after unlocking because list nodes never move and only pop removes
    // the front.
    return chunks_.front();
}

void oc_ncheck_queue_t::pop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_bytes_ -= chunks_.front().held_size();
        queued_path_bytes_ -= chunks_.front().path_bytes();
        chunks_.pop_front();
        // The next file's time starts as soon as one of its chunks becomes the head.
        start_clock_at_head();
    }
    // There is one producer, so a single notification is enough.
    room_.notify_one();
}

void oc_ncheck_queue_t::start_clock_at_head()
{
    if (!chunks_.empty() && chunks_.front().clock)
        chunks_.front().clock->start();
}

bool oc_ncheck_queue_t::empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_.empty();
}

bool oc_ncheck_queue_t::finished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_.empty() && end_of_input_;
}

boost::signals2::connection oc_ncheck_queue_t::subscribe(std::function<void()> slot)
{
    return ready_.connect(std::move(slot));
}

ox::ErrorCode oc_ncheck_queue_t::walk_status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return walk_status_;
}
