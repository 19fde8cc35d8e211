/*
 * Hands out local channel IDs, reusing the lowest released ID before growing the counter next_.
 * Each local_channel_id_t returns its ID to the owner when destroyed or reassigned. A released ID
 * goes into free_ unless it is the highest in use, in which case next_ shrinks past it and past
 * any contiguous free IDs below.
 */
#include "ssh/local_channel_ids.h"

#include <utility>

#include "ssh/trace.h"

namespace ox::ssh::connection {

// A moved-from handle has no owner and ID -1, so its destructor releases nothing.
local_channel_id_t::local_channel_id_t(local_channel_id_t&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), id_(std::exchange(other.id_, -1))
{
}

local_channel_id_t& local_channel_id_t::operator=(local_channel_id_t&& other) noexcept
{
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        id_ = std::exchange(other.id_, -1);
    }
    return *this;
}

local_channel_id_t::~local_channel_id_t()
{
    release();
}

void local_channel_id_t::release()
{
    if (owner_ != nullptr && id_ >= 0)
        owner_->release(static_cast<std::uint32_t>(id_));
    owner_ = nullptr;
    id_ = -1;
}

local_channel_id_t local_channel_ids_t::allocate()
{
    std::uint32_t id;
    // free_ is ordered, so begin() is its lowest ID.
    if (!free_.empty()) {
        id = *free_.begin();
        free_.erase(free_.begin());
    } else {
        id = next_++;
    }
    trace(trace_connection, 2, "allocating new local channel ID: ", id);
    return local_channel_id_t(*this, id);
}

void local_channel_ids_t::release(std::uint32_t id)
{
    trace(trace_connection, 2, "freeing local channel ID: ", id);
    // Example: with next_ 5 and free_ {3}, releasing 4 sets next_ to 4, then drops 3, leaving
    // next_ 3 and free_ empty.
    if (id + 1 != next_) {
        free_.insert(id);
        return;
    }
    next_ = id;
    while (!free_.empty() && *free_.rbegin() + 1 == next_) {
        free_.erase(std::prev(free_.end()));
        --next_;
    }
}

} // namespace ox::ssh::connection
