/*
 * Checks how cf_ipc_buffer_t grows and shrinks. With false as the second argument to resize, the
 * bytes are kept and growth doubles; with true, growth is exact. A large array is given back when
 * the buffer is cleared or shrunk to at most one mebibyte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/ipc_buffer.h"

namespace {

TEST(ipc_buffer_test, KeepingGrowthDoublesAndKeepsTheBytes)
{
    cf_ipc_buffer_t buffer;
    buffer.resize(100, false);
    std::memset(buffer.data(), 'a', 100);
    buffer.resize(104, false);
    EXPECT_EQ(buffer.size(), 104u);
    // Growing from 100 to 104 bytes doubles the capacity to 200 rather than fitting 104 exactly.
    EXPECT_EQ(buffer.capacity(), 200u);
    const std::uint8_t* array = buffer.data();
    buffer.resize(200, false);
    // A size within the capacity reuses the array.
    EXPECT_EQ(buffer.data(), array);
    EXPECT_EQ(std::memcmp(buffer.data(), std::string(100, 'a').data(), 100), 0);
    // Queueing 100,000 frames of 104 bytes reallocates about log2 of that many times.
    int reallocations = 0;
    // With capacity doubling from 200, reaching 10,400,000 bytes takes about 16 reallocations,
    // under the bound of 20.
    for (std::uint32_t size = 104; size <= 104 * 100000; size += 104) {
        array = buffer.data();
        buffer.resize(size, false);
        reallocations += buffer.data() != array;
    }
    EXPECT_LE(reallocations, 20);
}

TEST(ipc_buffer_test, DiscardingGrowthIsExactAndALargeArrayIsGivenBackWhenCleared)
{
    cf_ipc_buffer_t buffer;
    buffer.resize(100, true);
    EXPECT_EQ(buffer.capacity(), 100u);
    buffer.resize(3 << 20, false);
    const std::uint8_t* large = buffer.data();
    buffer.resize(2 << 20, false);
    EXPECT_EQ(buffer.data(), large);
    // A discarding resize to zero frees the 3 MiB array and leaves no data pointer.
    buffer.resize(0, true);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(buffer.data(), nullptr);
}

TEST(ipc_buffer_test, KeepingResizeOfALargeArrayToAtMostOneMebibyteGivesItBackWithTheBytes)
{
    cf_ipc_buffer_t buffer;
    buffer.resize(3 << 20, true);
    std::memcpy(buffer.data(), "kept", 4);
    // Shrinking a 3 MiB array to 4 bytes replaces it with an exact 4-byte array that still holds
    // the first bytes.
    buffer.resize(4, false);
    EXPECT_EQ(buffer.capacity(), 4u);
    EXPECT_EQ(std::memcmp(buffer.data(), "kept", 4), 0);
}

} // namespace
