#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ipc_receive_buffer.h"

namespace {

using frame_t = cf_ipc_receive_buffer_t::frame_t;
constexpr std::uint32_t read_size = cf_ipc_receive_buffer_t::read_size;

std::string frame_of(const std::string& payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    return frame + payload;
}

// Feeds `bytes` through space()/received() in reads of at most `piece` bytes
// and returns every payload delivered, compacting after each read as the link does.
std::vector<std::string> feed(cf_ipc_receive_buffer_t& buffer, const std::string& bytes, std::size_t piece)
{
    std::vector<std::string> payloads;
    for (std::size_t done = 0; done < bytes.size();) {
        const auto space = buffer.space();
        const std::size_t n = std::min({space.size(), piece, bytes.size() - done});
        std::memcpy(space.data(), bytes.data() + done, n);
        buffer.received(static_cast<std::uint32_t>(n));
        done += n;
        std::span<const std::uint8_t> payload;
        while (buffer.first_frame(1 << 30, &payload) == frame_t::whole) {
            payloads.emplace_back(reinterpret_cast<const char*>(payload.data()), payload.size());
            buffer.drop_first();
        }
        buffer.compact();
    }
    return payloads;
}

TEST(ipc_receive_buffer_test, SmallFramesAreReadAheadAndALargeOneIsReadIntoItsPlace)
{
    cf_ipc_receive_buffer_t buffer;
    buffer.clear();
    EXPECT_EQ(buffer.space().size(), read_size);
    const std::string large(3 * read_size, 'L');
    const std::string stream = frame_of("one") + frame_of("two") + frame_of(large) + frame_of("three");
    // The large frame's length arrives with the small ones: the next space is
    // the rest of that frame and the length after it, and nothing more.
    const std::string head = stream.substr(0, 7 + 7 + 4 + 10);
    EXPECT_EQ(feed(buffer, head, head.size()), (std::vector<std::string>{"one", "two"}));
    const auto space = buffer.space();
    EXPECT_EQ(space.size(), large.size() - 10 + 4);
    EXPECT_EQ(feed(buffer, stream.substr(head.size()), stream.size()), (std::vector<std::string>{large, "three"}));
}

TEST(ipc_receive_buffer_test, FramesArrivingInPiecesOfAnySizeArriveWhole)
{
    const std::string large(5 * read_size + 3, 'L');
    const std::string huge(3 << 20, 'H');
    const std::vector<std::string> payloads = {"a", large, "bb", huge, std::string(read_size - 4, 'c'), "d"};
    std::string stream;
    for (const auto& payload : payloads)
        stream += frame_of(payload);
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{70000}, stream.size()}) {
        cf_ipc_receive_buffer_t buffer;
        buffer.clear();
        EXPECT_EQ(feed(buffer, stream, piece), payloads) << "pieces of " << piece;
        // The array of the 3 MiB frame was given back once it was delivered.
        EXPECT_LE(buffer.buffer().capacity(), 2 * large.size()) << "pieces of " << piece;
    }
}

TEST(ipc_receive_buffer_test, LengthOfZeroOrAboveTheMaximumIsBad)
{
    for (const std::uint32_t length : {0u, 65u, 0xffffffffu}) {
        cf_ipc_receive_buffer_t buffer;
        buffer.clear();
        const auto space = buffer.space();
        std::memcpy(space.data(), &length, 4);
        buffer.received(4);
        std::span<const std::uint8_t> payload;
        EXPECT_EQ(buffer.first_frame(64, &payload), frame_t::bad_length) << length;
    }
}

} // namespace
