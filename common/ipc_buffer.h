#pragma once

#include <cstdint>
#include <memory>

// The IPC link's byte buffer. It grows to exactly the size asked for and keeps
// an array of up to 1 MiB for reuse; a larger array is given back at the next
// resize.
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

    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> data_;
};
