#include "common/ipc_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

void cf_ipc_buffer_t::resize(std::uint32_t n, bool discard)
{
    if (capacity_ > kept_capacity || n > capacity_) {
        std::unique_ptr<std::uint8_t[]> fresh;
        if (n > 0)
            fresh = std::make_unique_for_overwrite<std::uint8_t[]>(n);
        if (!discard && data_ && fresh)
            std::memcpy(fresh.get(), data_.get(), std::min(n, size_));
        data_ = std::move(fresh);
        capacity_ = n;
    }
    size_ = n;
}

void cf_ipc_buffer_t::swap(cf_ipc_buffer_t& other) noexcept
{
    std::swap(capacity_, other.capacity_);
    std::swap(size_, other.size_);
    std::swap(data_, other.data_);
}
