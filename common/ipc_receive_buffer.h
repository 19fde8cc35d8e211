#pragma once

#include <cstdint>
#include <span>

#include "common/ipc_buffer.h"

// What the IPC link has received and not yet delivered. Small frames are read
// ahead, many with one read of up to `read_size` bytes; the rest of a larger
// frame is read with one read straight into its final place, together with
// the length of the frame after it. Delivered bytes are dropped by moving the
// few unread ones to the front, and an array above 1 MiB is given back then.
class cf_ipc_receive_buffer_t {
public:
    static constexpr std::uint32_t read_size = 16384;

    enum class frame_t { partial, whole, bad_length };

    // The space that the next read fills; never empty. Called after clear() or
    // compact(), while first_frame() is not bad_length. Throws std::bad_alloc.
    std::span<std::uint8_t> space();

    // `n` bytes have been read into the start of space().
    void received(std::uint32_t n) noexcept { end_ += n; }

    // Looks at the first unread frame: `whole`, with its payload in *payload;
    // `partial` while bytes are missing; `bad_length` when its length is 0,
    // above `max` or too large for a 32-bit buffer.
    frame_t first_frame(std::uint32_t max, std::span<const std::uint8_t>* payload) const noexcept;

    // True when every byte received has been delivered.
    bool empty() const noexcept { return begin_ == end_; }

    // Drops the first frame, which is whole.
    void drop_first() noexcept;

    // Moves the unread bytes to the front; an array above 1 MiB is replaced by
    // one just large enough. Throws std::bad_alloc.
    void compact();

    // Drops everything; done when the receive chain starts.
    void clear();

    const cf_ipc_buffer_t& buffer() const noexcept { return buffer_; }

private:
    std::uint32_t unread() const noexcept { return end_ - begin_; }
    std::uint32_t first_length() const noexcept;
    // Where the next read ends, with the unread bytes at the front: after the
    // first frame and the length behind it when that frame is larger than
    // read_size, else after read_size bytes.
    std::uint64_t next_read_end() const noexcept;

    // buffer_[begin_, end_) is received and not delivered.
    cf_ipc_buffer_t buffer_;
    std::uint32_t begin_ = 0;
    std::uint32_t end_ = 0;
};
