/*
 * Moves bytes between one socket and a delegate. A read request sets state_ and wanted_ and is
 * served from buffer_ when enough bytes are there, or through read_from_socket and on_read
 * otherwise. Either way it ends in deliver, which calls the delegate once. request_ numbers the
 * requests, so a delivery posted for a replaced request is dropped. Output strings queue in
 * output_ and go out in gathered writes until the queue drains. stop ends delivery, and the socket
 * closes once no write is in flight.
 */
#include "ssh/buffered_io.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <boost/asio/post.hpp>

#include "common/hex_encode.h"
#include "ssh/trace.h"

namespace ox::ssh::io {

std::shared_ptr<buffered_io_t> buffered_io_t::create(boost::asio::io_context& loop, std::unique_ptr<socket_t> socket,
                                                     std::size_t input_buffer_size)
{
    // The constructor is private and the callbacks use shared_from_this, so every instance must be
    // owned by a shared_ptr made here.
    return std::shared_ptr<buffered_io_t>(new buffered_io_t(loop, std::move(socket), input_buffer_size));
}

buffered_io_t::buffered_io_t(boost::asio::io_context& loop, std::unique_ptr<socket_t> socket,
                             std::size_t input_buffer_size)
    : loop_(loop), socket_(std::move(socket)), buffer_(input_buffer_size)
{
    trace(trace_io, 3, "input buffer size: ", input_buffer_size);
}

void buffered_io_t::receive(std::size_t n, bool peek)
{
    // The requested bytes must fit contiguously in the buffer, and read_from_socket makes room for
    // them by compaction.
    if (n > buffer_.size())
        throw std::length_error("SSH read beyond the input buffer");
    if (state_ == state_t::stopped)
        return;
    trace(trace_io, 2, peek ? "peek " : "receive ", n, " bytes");
    state_ = state_t::receiving;
    wanted_ = n;
    peek_ = peek;
    // Raising request_ voids any delivery still posted for an earlier request.
    ++request_;
    // If a socket read is already running, read_from_socket returns at once, and on_read checks
    // the new request when that read finishes.
    if (buffered() < n)
        return read_from_socket();
    trace(trace_io, 3, "have enough buffered data");
    // The delivery is posted rather than called, so the delegate never runs inside its own
    // request.
    post_delivery();
}

void buffered_io_t::receive_until(std::size_t max, std::string delimiter)
{
    if (max > buffer_.size())
        throw std::length_error("SSH read beyond the input buffer");
    if (state_ == state_t::stopped)
        return;
    trace(trace_io, 2, "reading up to ", max, " bytes until delimeter ", hex_encode(delimiter));
    state_ = state_t::receiving_until;
    wanted_ = max;
    delimiter_ = std::move(delimiter);
    searched_ = 0;
    ++request_;
    if (search() == 0)
        return read_from_socket();
    trace(trace_io, 3, "have enough buffered data");
    post_delivery();
}

// Example: delimiter "\r\n", wanted_ 100, 10 bytes buffered and no match. It returns 0 and sets
// searched_ to 9, so a '\r' at byte 9 is tested again with the next bytes. An empty delimiter is
// never reported as found, because std::search matches it at once; the request then waits for
// wanted_ bytes.
std::size_t buffered_io_t::search()
{
    const std::size_t window = std::min(buffered(), wanted_);
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(read_start_);
    const auto from = begin + static_cast<std::ptrdiff_t>(std::min(searched_, window));
    const auto end = begin + static_cast<std::ptrdiff_t>(window);
    const auto found = std::search(from, end, delimiter_.begin(), delimiter_.end());
    if (found != end && !delimiter_.empty())
        return static_cast<std::size_t>(found - begin) + delimiter_.size();
    if (buffered() >= wanted_)
        return wanted_;
    // A delimiter may straddle the end: search its first bytes again next time.
    searched_ = window >= delimiter_.size() ? window - delimiter_.size() + 1 : 0;
    return 0;
}

void buffered_io_t::post_delivery()
{
    // The request number is captured at posting time. If receive or deliver has raised request_
    // since, or stop has run, the posted call does nothing. Capturing self keeps the object alive
    // until the call runs.
    boost::asio::post(loop_, [self = shared_from_this(), request = request_] {
        if (self->state_ != state_t::stopped && self->request_ == request)
            self->deliver();
    });
}

void buffered_io_t::deliver()
{
    // A delivery posted for this request must not come a second time.
    ++request_;
    // Taken before read_start_ moves, so it points at the bytes being delivered.
    unsigned char* data = buffer_.data() + read_start_;
    delegate_t* delegate = delegate_;
    if (state_ == state_t::receiving) {
        const std::size_t n = wanted_;
        // With peek, read_start_ stays where it is and the same bytes begin the next request.
        if (!peek_)
            read_start_ += n;
        // Set to idle before the callback so the delegate may start its next request from inside
        // it.
        state_ = state_t::idle;
        if (delegate)
            delegate->on_receive(data, n);
        return;
    }
    const std::size_t n = search();
    // Tells a delimiter ending from the maximum. Example: max 5, delimiter "\n", buffered "abcde":
    // search returns 5, but the last byte is 'e', so found is false.
    const bool found = n >= delimiter_.size() && !delimiter_.empty()
                       && std::equal(delimiter_.begin(), delimiter_.end(), data + n - delimiter_.size());
    read_start_ += n;
    state_ = state_t::idle;
    if (delegate)
        delegate->on_receive_until(found, data, n);
}

void buffered_io_t::read_from_socket()
{
    if (reading_)
        return;
    // Compacts only when the request would run past the buffer's end. Example: size 100,
    // read_start_ 80, read_end_ 90, wanted_ 30: the 10 bytes move to offset 0, read_end_ becomes
    // 10, and 90 bytes are free.
    if (read_start_ + wanted_ > buffer_.size()) {
        const std::size_t moved = read_start_;
        std::memmove(buffer_.data(), buffer_.data() + read_start_, buffered());
        read_end_ -= read_start_;
        read_start_ = 0;
        trace(trace_io, 3, "moved buffered data by ", moved, " bytes");
    }
    const std::size_t free_space = buffer_.size() - read_end_;
    trace(trace_io, 2, "reading up to ", free_space, " bytes from socket");
    reading_ = true;
    socket_->async_read_some(boost::asio::buffer(buffer_.data() + read_end_, free_space),
                             [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                                 self->on_read(error, n);
                             });
}

void buffered_io_t::on_read(const boost::system::error_code& error, std::size_t n)
{
    reading_ = false;
    // After stop, read results are dropped and no callback follows.
    if (state_ == state_t::stopped)
        return;
    if (error) {
        trace(trace_io, 1, "read failed: ", error.message());
        return fail(error);
    }
    trace(trace_io, 2, "read ", n, " bytes from socket");
    read_end_ += n;
    if (state_ == state_t::receiving && buffered() >= wanted_)
        return deliver();
    if (state_ == state_t::receiving_until && search() != 0)
        return deliver();
    // An idle object stops reading, and any extra bytes stay buffered for the next request.
    if (state_ != state_t::idle)
        read_from_socket();
}

void buffered_io_t::send(std::string bytes)
{
    trace(trace_io, 2, "appending ", bytes.size(), " bytes to the output buffer");
    output_.push_back(std::move(bytes));
    // While a write is in flight, on_write picks up the new string and restarts start_write as
    // long as output remains.
    if (in_flight_.empty())
        start_write();
}

void buffered_io_t::start_write()
{
    std::size_t total = 0;
    for (std::size_t i = 0; i < output_.size(); ++i) {
        const std::size_t offset = i == 0 ? first_offset_ : 0;
        // std::deque keeps its elements in place on push_back, so these buffers stay valid while
        // send queues more output.
        in_flight_.emplace_back(output_[i].data() + offset, output_[i].size() - offset);
        total += output_[i].size() - offset;
    }
    trace(trace_io, 2, "writing up to ", total, " bytes to socket");
    socket_->async_write_some(in_flight_,
                              [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
                                  self->on_write(error, n);
                              });
}

void buffered_io_t::on_write(const boost::system::error_code& error, std::size_t n)
{
    in_flight_.clear();
    if (error) {
        trace(trace_io, 1, "write failed: ", error.message());
        // On a write error all queued output is dropped and the socket is closed.
        output_.clear();
        first_offset_ = 0;
        if (state_ != state_t::stopped)
            fail(error);
        return close_socket();
    }
    trace(trace_io, 2, "wrote ", n, " bytes to socket");
    // Example: queued sizes 10 and 20, first_offset_ 4, n 15: written is 19, the first string is
    // popped, and first_offset_ becomes 9 within the second.
    std::size_t written = first_offset_ + n;
    while (!output_.empty() && written >= output_.front().size()) {
        written -= output_.front().size();
        output_.pop_front();
    }
    first_offset_ = written;
    if (!output_.empty())
        return start_write();
    if (state_ != state_t::stopped) {
        if (delegate_)
            delegate_->on_write_complete();
        return;
    }
    // Reached when stop ran during a write: the close it deferred happens once the queue drains.
    close_socket();
}

void buffered_io_t::fail(const boost::system::error_code& error)
{
    // Only marks the state; later reads, deliveries and posted calls do nothing.
    state_ = state_t::stopped;
    if (delegate_)
        delegate_->on_error(error);
}

void buffered_io_t::stop()
{
    if (state_ == state_t::stopped)
        return;
    trace(trace_io, 2, "stopping");
    state_ = state_t::stopped;
    // With a write in flight, the close waits for on_write.
    if (in_flight_.empty())
        close_socket();
}

void buffered_io_t::close_socket()
{
    trace(trace_io, 2, "closing the socket");
    socket_->close();
}

} // namespace ox::ssh::io
