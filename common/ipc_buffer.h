#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

// The IPC link's byte buffer. A resize that discards the content allocates
// exactly the size asked for; one that keeps it (small frames queued behind a
// write in flight) at least doubles the array, so that queueing n frames
// copies O(n) bytes, not O(n²). An array of up to 1 MiB is kept for reuse; a
// larger one is replaced by one of exactly the size asked for at the next
// resize to at most 1 MiB (the link does that once a large frame is gone).
class cf_ipc_buffer_t {
public:
    // Makes the buffer `n` bytes long. Keeps the first min(n, size) bytes unless
    // `discard`; the rest is uninitialised.
    void resize(std::uint32_t n, bool discard);

    std::uint32_t capacity() const noexcept { return capacity_; }
    std::uint32_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::uint8_t* data() noexcept { return data_.get(); }
    const std::uint8_t* data() const noexcept { return data_.get(); }

    // Exchanges the whole state (capacity, size and array) with `other`.
    void swap(cf_ipc_buffer_t& other) noexcept;

private:
    static constexpr std::uint32_t kept_capacity = 1048576;

    struct free_t {
        void operator()(std::uint8_t* data) const noexcept { std::free(data); }
    };

    // Makes the array `capacity` bytes long, keeping its bytes unless `discard`.
    // Throws std::bad_alloc, leaving the buffer as it was.
    void reallocate(std::uint32_t capacity, bool discard);

    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::unique_ptr<std::uint8_t, free_t> data_;
};
