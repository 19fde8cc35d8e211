#pragma once
// Free memory handed back to the system. The allocator keeps what a large
// answer, request or build has freed for its next allocations; a daemon that
// built one large answer would hold that much for as long as it runs.

#include <cstddef>

// Hands the allocator's free pages back to the system; costs a walk of its
// free lists, so it is done after large work only.
void cf_give_back_heap();

// What a large answer or request weighs: past this, its memory is given back
// once it is done with. Building an answer takes many times its own size
// (its option tree), and giving back costs a small part of that build.
inline constexpr std::size_t cf_large_io_bytes = 1u << 20;
