#include "ctl/ncheck_queue.h"

namespace {

// Thrown through the walk (which logs and skips every std::exception) to end it.
struct walk_stopped_t {};

} // namespace

oc_ncheck_queue_t::oc_ncheck_queue_t(std::uint32_t byte_limit, std::uint32_t chunk_size,
                                     std::vector<std::string> paths, std::shared_ptr<oc_file_source_t> source)
    : byte_limit_(byte_limit), chunk_size_(chunk_size), source_(std::move(source)),
      producer_([this, paths = std::move(paths)](std::stop_token stop) { path_producer(stop, paths); })
{
}

oc_ncheck_queue_t::~oc_ncheck_queue_t()
{
    producer_.request_stop();
    producer_.join();
}

void oc_ncheck_queue_t::path_producer(std::stop_token stop, const std::vector<std::string>& paths)
{
    try {
        source_->for_each_file(paths, [this, &stop](const std::string& path) {
            if (stop.stop_requested())
                throw walk_stopped_t();
            read_file(stop, path);
        });
    } catch (const walk_stopped_t&) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        end_of_input_ = true;
    }
    ready_();
}

void oc_ncheck_queue_t::read_file(const std::stop_token& stop, const std::string& path)
{
    std::unique_ptr<oc_file_reader_t> reader = source_->open(path);
    for (bool more = true; more;) {
        oc_ncheck_chunk_t chunk;
        chunk.path = path;
        chunk.identity = reader->identity();
        chunk.data.resize(chunk_size_);
        std::size_t filled = 0;
        try {
            for (std::size_t got = 1; filled < chunk_size_ && got > 0; filled += got)
                got = reader->read(chunk.data.data() + filled, chunk_size_ - filled);
        } catch (const std::exception&) {
            chunk.failure = std::current_exception();
            filled = 0;
        }
        if (stop.stop_requested())
            throw walk_stopped_t();
        more = !chunk.failure && filled == chunk_size_;
        chunk.data.resize(filled);
        chunk.data.shrink_to_fit();
        chunk.more = more;
        if (!push(stop, std::move(chunk)))
            throw walk_stopped_t();
    }
}

bool oc_ncheck_queue_t::push(const std::stop_token& stop, oc_ncheck_chunk_t chunk)
{
    std::size_t listed;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        bool room = room_.wait(lock, stop, [this, &chunk] {
            return chunks_.empty() || queued_bytes_ + chunk.size() < byte_limit_;
        });
        if (!room)
            return false;
        queued_bytes_ += chunk.size();
        chunks_.push_back(std::move(chunk));
        listed = chunks_.size();
    }
    if (listed == 1)
        ready_();
    return true;
}

const oc_ncheck_chunk_t& oc_ncheck_queue_t::front() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_.front();
}

void oc_ncheck_queue_t::pop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_bytes_ -= chunks_.front().size();
        chunks_.pop_front();
    }
    room_.notify_one();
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
