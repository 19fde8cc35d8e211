/*
 * Manages a `malloc`'d byte array. `resize` picks the new capacity and `reallocate` performs the
 * `realloc` and records it; `swap` exchanges whole states.
 */
#include "common/ipc_buffer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

void cf_ipc_buffer_t::resize(std::uint32_t n, bool discard)
{
    if (n > capacity_) {
        constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
        // The doubling saturates at the 32-bit maximum instead of overflowing. Example: with
        // capacity 3000 and n 4000, keeping allocates 6000 and discarding allocates exactly 4000.
        const std::uint32_t doubled = capacity_ > most / 2 ? most : capacity_ * 2;
        reallocate(discard ? n : std::max(n, doubled), discard);
    } else if (capacity_ > kept_capacity && n <= kept_capacity) {
        reallocate(n, discard);
    }
    // Size is set only after reallocation, so a throw leaves it unchanged.
    size_ = n;
}

void cf_ipc_buffer_t::reallocate(std::uint32_t capacity, bool discard)
{
    // Freeing first makes the `realloc` below act as a plain allocation that copies nothing.
    if (discard || capacity == 0) {
        data_.reset();
        capacity_ = 0;
    }
    if (capacity == 0)
        return;
    // realloc moves a large array by remapping its pages, without copying them.
    void* fresh = std::realloc(data_.get(), capacity);
    if (!fresh)
        throw std::bad_alloc();
    (void)data_.release();
    data_.reset(static_cast<std::uint8_t*>(fresh));
    capacity_ = capacity;
}

void cf_ipc_buffer_t::swap(cf_ipc_buffer_t& other) noexcept
{
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    std::swap(data_, other.data_);
}
