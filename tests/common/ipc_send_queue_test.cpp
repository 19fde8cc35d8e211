/*
 * Checks how cf_ipc_send_queue_t batches frames. Appends land in pending buffers, start_write
 * hands them over as the in-flight write and leaves pending empty, and finish_write ends that
 * write so a later start_write can take what was queued meanwhile. Small frames are packed into a
 * shared buffer, a frame of own_buffer_size gets a buffer of its own, and written arrays are
 * reused or given back according to their size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ipc_send_queue.h"

namespace {

// A frame of this size gets a buffer of its own instead of sharing one.
constexpr std::uint32_t large = cf_ipc_send_queue_t::own_buffer_size;

void append(cf_ipc_send_queue_t& queue, std::uint32_t n, char fill)
{
    std::memset(queue.append(n), fill, n);
}

std::vector<std::string> contents(std::span<const cf_ipc_buffer_t> buffers)
{
    std::vector<std::string> result;
    for (const cf_ipc_buffer_t& buffer : buffers)
        result.emplace_back(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    return result;
}

TEST(ipc_send_queue_test, SmallFramesShareABufferAndALargeOneHasItsOwn)
{
    cf_ipc_send_queue_t queue;
    append(queue, 3, 'a');
    append(queue, 2, 'b');
    append(queue, large, 'L');
    append(queue, 1, 'c');
    append(queue, 2, 'd');
    // 3 + 2 + 1 + 2 = 8 small bytes plus the large frame.
    EXPECT_EQ(queue.pending_size(), large + 8);
    EXPECT_FALSE(queue.writing());
    const auto buffers = queue.start_write();
    EXPECT_TRUE(queue.writing());
    EXPECT_EQ(queue.pending_size(), 0u);
    // The large frame splits the small ones into the buffers before and after it, keeping call
    // order.
    EXPECT_EQ(contents(buffers), (std::vector<std::string>{"aaabb", std::string(large, 'L'), "cdd"}));
}

TEST(ipc_send_queue_test, FramesQueuedDuringAWriteLeaveTheWriteUntouched)
{
    cf_ipc_send_queue_t queue;
    append(queue, 4, 'a');
    const std::uint8_t* in_flight = queue.start_write()[0].data();
    // An append during a write goes to pending, and the in-flight bytes stay as they were.
    append(queue, 4, 'b');
    EXPECT_EQ(queue.pending_size(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in_flight), 4), "aaaa");
    queue.finish_write();
    EXPECT_FALSE(queue.writing());
    EXPECT_EQ(contents(queue.start_write()), (std::vector<std::string>{"bbbb"}));
}

TEST(ipc_send_queue_test, WrittenArraysAreReusedWithoutMovingTheFrames)
{
    cf_ipc_send_queue_t queue;
    append(queue, large, 'a');
    const std::uint8_t* array = queue.start_write()[0].data();
    queue.finish_write();
    append(queue, large, 'b');
    // The array freed by the finished write holds the next large frame at the same address.
    EXPECT_EQ(queue.start_write()[0].data(), array);
}

TEST(ipc_send_queue_test, MemoryOfABurstIsKeptUntilASmallerBurstEnds)
{
    cf_ipc_send_queue_t queue;
    constexpr std::uint32_t frames = 64; // 4 MiB
    for (std::uint32_t i = 0; i < frames; ++i)
        append(queue, 65536, 'a');
    queue.start_write();
    queue.finish_write();
    // After a 4 MiB burst the queue keeps all of it: 64 × 65536 bytes.
    EXPECT_EQ(queue.capacity(), std::size_t{frames} * 65536);
    append(queue, 100, 'b');
    queue.start_write();
    queue.finish_write();
    // A later, smaller burst lets the excess go, leaving at most one mebibyte but not nothing.
    EXPECT_LE(queue.capacity(), 1048576u);
    EXPECT_GT(queue.capacity(), 0u);
}

TEST(ipc_send_queue_test, AnArrayAboveOneMebibyteIsGivenBackAfterItsWrite)
{
    cf_ipc_send_queue_t queue;
    append(queue, 2 << 20, 'a');
    queue.start_write();
    queue.finish_write();
    // A single 2 MiB array is freed once it is written, even with no later burst.
    EXPECT_EQ(queue.capacity(), 0u);
}

} // namespace
