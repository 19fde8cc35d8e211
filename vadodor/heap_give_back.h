#pragma once
// Free memory handed back to the system. The allocator keeps what a large
// answer, request or build has freed for its next allocations; a daemon that
// built one large answer would hold that much for as long as it runs.

#include <chrono>
#include <cstddef>

// Hands the allocator's free pages back to the system; costs a walk of its
// free lists, so it is done after large work only.
void cf_give_back_heap();

// What a large answer or request weighs: past this, its memory is given back
// once it is done with. Building an answer takes many times its own size
// (its option tree), and giving back costs a small part of that build.
inline constexpr std::size_t cf_large_io_bytes = 1u << 20;

// Gives the heap back at the end of its scope when the calling thread spent
// heavy_work or more of processor time in it: work that long (weighing or
// building a large tree, whether or not its answer goes) may have grown the
// heap by far more than it keeps, and giving back then costs a small part of
// it. Work below that costs two clock reads.
class cf_heap_after_heavy_work_t {
public:
    cf_heap_after_heavy_work_t() : start_(thread_time()) {}
    ~cf_heap_after_heavy_work_t();
    cf_heap_after_heavy_work_t(const cf_heap_after_heavy_work_t&) = delete;
    cf_heap_after_heavy_work_t& operator=(const cf_heap_after_heavy_work_t&) = delete;

    static constexpr std::chrono::milliseconds heavy_work{50};

private:
    static std::chrono::nanoseconds thread_time();

    const std::chrono::nanoseconds start_;
};
