#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/ipc_buffer.h"

// What the IPC link has to send: the frames of the write in flight and the
// frames queued behind it, in a chain of buffers that each hold whole frames
// and leave in one scatter write. Small frames share a buffer, so that a
// batch of them costs one copy each; a frame of `own_buffer_size` bytes or
// more gets a buffer of its own, so that it is written from where it was
// serialized and never moved as the batch grows.
//
// Buffers of finished writes are kept for reuse: between bursts (from one
// moment with nothing queued to the next) the queue keeps as much as the last
// burst held at its peak, at least 1 MiB, and gives the rest back. Touching
// fresh memory for every burst costs more than the copy it holds.
class cf_ipc_send_queue_t {
public:
    static constexpr std::uint32_t own_buffer_size = 16384;

    // Adds `n` (at least 1) bytes behind the queued frames and returns them,
    // contiguous and uninitialised; they stay in place until the write that
    // carries them has finished. The caller keeps pending_size() within 32 bits.
    // Throws std::bad_alloc, leaving the queue as it was.
    std::uint8_t* append(std::uint32_t n);

    // Bytes queued behind the write in flight.
    std::uint32_t pending_size() const noexcept { return pending_size_; }
    // True while a write is in flight (from start_write to finish_write).
    bool writing() const noexcept { return in_flight_ > 0; }

    // Makes every pending frame part of the write in flight and returns that
    // write's buffers in order, none empty; the view lasts until the next
    // append, their arrays until finish_write(). Only when !writing() and
    // pending_size() > 0.
    std::span<const cf_ipc_buffer_t> start_write() noexcept;

    // Ends the write in flight; its buffers become spares for later frames.
    void finish_write() noexcept;

    // Bytes allocated by all buffers, in use or spare.
    std::size_t capacity() const noexcept;

private:
    static constexpr std::uint32_t kept_capacity = 1048576;

    std::uint8_t* append_to_last(std::uint32_t n);
    std::uint8_t* append_to_next(std::uint32_t n);
    void give_back_beyond(std::size_t budget) noexcept;

    // buffers_[0, in_flight_) are being written, [in_flight_, used_) are
    // pending, the rest are spares.
    std::vector<cf_ipc_buffer_t> buffers_;
    std::size_t in_flight_ = 0;
    std::size_t used_ = 0;
    std::uint32_t pending_size_ = 0;
    std::size_t in_flight_size_ = 0;
    std::size_t burst_peak_ = 0;
};
