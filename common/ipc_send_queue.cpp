/*
 * Splits a vector of `cf_ipc_buffer_t` into in-flight, pending and spare ranges. `append` packs
 * small frames into the last pending buffer or opens the next one, and `start_write` hands all
 * pending buffers to one write. `finish_write` moves the written buffers to the spare range and
 * trims spares once nothing is queued. The expected order is appends, `start_write`, more appends,
 * then `finish_write`.
 */
#include "common/ipc_send_queue.h"

#include <algorithm>

std::uint8_t* cf_ipc_send_queue_t::append(std::uint32_t n)
{
    // Only a pending buffer (never one in flight) is shared, only by a frame under 16384 bytes,
    // and only while that buffer is under 16384. Example: last buffer at 16000 plus a 500-byte
    // frame grows it to 16500, and the next small frame opens a new buffer.
    const bool shares_last
        = used_ > in_flight_ && n < own_buffer_size && buffers_[used_ - 1].size() < own_buffer_size;
    std::uint8_t* bytes = shares_last ? append_to_last(n) : append_to_next(n);
    pending_size_ += n;
    // The peak counts in-flight and pending bytes together; `finish_write` later uses it as the
    // retention budget.
    burst_peak_ = std::max(burst_peak_, in_flight_size_ + pending_size_);
    return bytes;
}

std::uint8_t* cf_ipc_send_queue_t::append_to_last(std::uint32_t n)
{
    cf_ipc_buffer_t& last = buffers_[used_ - 1];
    const std::uint32_t old_size = last.size();
    // Earlier bytes are kept, and the new frame starts at the old size.
    last.resize(old_size + n, false);
    return last.data() + old_size;
}

std::uint8_t* cf_ipc_send_queue_t::append_to_next(std::uint32_t n)
{
    if (used_ == buffers_.size())
        buffers_.emplace_back();
    cf_ipc_buffer_t& next = buffers_[used_];
    // A spare's old content is not needed, so it is discarded and sized exactly.
    next.resize(n, true);
    ++used_;
    return next.data();
}

std::span<const cf_ipc_buffer_t> cf_ipc_send_queue_t::start_write() noexcept
{
    in_flight_ = used_;
    in_flight_size_ = pending_size_;
    pending_size_ = 0;
    return {buffers_.data(), in_flight_};
}

void cf_ipc_send_queue_t::finish_write() noexcept
{
    // The written arrays become the first spares: the next frames reuse what
    // is still in the cache, and the spares given back are the oldest.
    const auto written = static_cast<std::ptrdiff_t>(in_flight_);
    const auto pending_end = buffers_.begin() + static_cast<std::ptrdiff_t>(used_);
    // Example: [A, B | C | D] with two in flight and three used becomes [C, A, B, D], so C is
    // pending at the front and A and B are the first spares.
    std::rotate(buffers_.begin(), buffers_.begin() + written, pending_end);
    // An array above 1 MiB goes at once: a message that large is rare.
    for (auto spare = pending_end - written; spare != pending_end; ++spare)
        spare->resize(0, true);
    used_ -= in_flight_;
    in_flight_ = 0;
    in_flight_size_ = 0;
    if (used_ == 0) {
        // The budget is the larger of 1 MiB and the burst's peak.
        give_back_beyond(std::max<std::size_t>(kept_capacity, burst_peak_));
        burst_peak_ = 0;
    }
}

std::size_t cf_ipc_send_queue_t::capacity() const noexcept
{
    std::size_t total = 0;
    for (const cf_ipc_buffer_t& buffer : buffers_)
        total += buffer.capacity();
    return total;
}

void cf_ipc_send_queue_t::give_back_beyond(std::size_t budget) noexcept
{
    std::size_t kept = 0;
    auto spare = buffers_.begin();
    // Buffers are kept from the front while their total fits the budget. The first one that does
    // not fit is erased along with all after it, even smaller ones. Example: with a 1 MiB budget
    // and capacities 600 KiB, 500 KiB and 100 KiB, only the first is kept.
    while (spare != buffers_.end() && kept + spare->capacity() <= budget)
        kept += (spare++)->capacity();
    buffers_.erase(spare, buffers_.end());
}
