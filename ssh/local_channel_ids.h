#pragma once

#include <cstdint>
#include <set>

namespace ox::ssh::connection {

class local_channel_ids_t;

// Holds one local channel number and hands it back when destroyed; moving
// leaves the source empty.
class local_channel_id_t {
public:
    local_channel_id_t() = default;
    local_channel_id_t(local_channel_ids_t& owner, std::uint32_t id) : owner_(&owner), id_(id) {}
    local_channel_id_t(local_channel_id_t&& other) noexcept;
    local_channel_id_t& operator=(local_channel_id_t&& other) noexcept;
    ~local_channel_id_t();

    std::uint32_t id() const { return static_cast<std::uint32_t>(id_); }

private:
    void release();

    local_channel_ids_t* owner_ = nullptr;
    std::int64_t id_ = -1;
};

// The numbering of the local ends of channels: the lowest free number first,
// so that the numbers in use stay a dense range from 0.
class local_channel_ids_t {
public:
    local_channel_id_t allocate();
    void release(std::uint32_t id);

    std::uint32_t next() const { return next_; }

private:
    // One above the highest number in use; 0 when none is.
    std::uint32_t next_ = 0;
    // Numbers below next_ that are not in use.
    std::set<std::uint32_t> free_;
};

} // namespace ox::ssh::connection
