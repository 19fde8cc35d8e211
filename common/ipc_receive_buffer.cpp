#include "common/ipc_receive_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/secret_wipe.h"

namespace {

constexpr std::uint32_t length_size = 4;
// Arrays above this are given back once the frame that needed them is gone.
constexpr std::uint32_t large_array = 1048576;

} // namespace

std::span<std::uint8_t> cf_ipc_receive_buffer_t::space()
{
    // first_frame() has refused every length for which this exceeds 32 bits.
    const auto end = static_cast<std::uint32_t>(next_read_end());
    buffer_.resize(end, false);
    return {buffer_.data() + end_, end - end_};
}

cf_ipc_receive_buffer_t::frame_t cf_ipc_receive_buffer_t::first_frame(std::uint32_t max,
                                                                      std::span<const std::uint8_t>* payload) const noexcept
{
    if (unread() < length_size)
        return frame_t::partial;
    const std::uint32_t length = first_length();
    // The frame and the length after it must fit the buffer's 32-bit size.
    if (length == 0 || length > max || length > std::numeric_limits<std::uint32_t>::max() - 2 * length_size)
        return frame_t::bad_length;
    if (unread() - length_size < length)
        return frame_t::partial;
    *payload = {buffer_.data() + begin_ + length_size, length};
    return frame_t::whole;
}

void cf_ipc_receive_buffer_t::drop_first() noexcept
{
    // A delivered frame may have carried a password: nothing of it stays.
    const std::uint32_t frame = length_size + first_length();
    cf_wipe(buffer_.data() + begin_, frame);
    begin_ += frame;
}

void cf_ipc_receive_buffer_t::compact()
{
    const std::uint32_t held = unread();
    if (begin_ > 0 && held > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, held);
        // The moved bytes leave no second copy behind.
        const std::uint32_t stale = std::max(begin_, held);
        cf_wipe(buffer_.data() + stale, begin_ + held - stale);
    }
    begin_ = 0;
    end_ = held;
    // A large array goes once its frame is delivered, not while one is arriving.
    if (buffer_.capacity() > large_array && next_read_end() <= large_array)
        buffer_.resize(held, false);
}

void cf_ipc_receive_buffer_t::clear()
{
    begin_ = 0;
    end_ = 0;
    buffer_.resize(0, true);
}

std::uint64_t cf_ipc_receive_buffer_t::next_read_end() const noexcept
{
    if (unread() < length_size)
        return read_size;
    const std::uint64_t frame = length_size + std::uint64_t{first_length()};
    return frame > read_size ? frame + length_size : read_size;
}

std::uint32_t cf_ipc_receive_buffer_t::first_length() const noexcept
{
    std::uint32_t length;
    std::memcpy(&length, buffer_.data() + begin_, length_size);
    return length;
}
