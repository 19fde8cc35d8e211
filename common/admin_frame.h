#pragma once
// The admin socket's frame limit, the same at both ends: the daemon refuses a
// request above it, and the tool never sends one.

#include <cstdint>

inline constexpr std::uint32_t cf_admin_frame_limit = 1024 * 1024;
