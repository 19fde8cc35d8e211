#pragma once

// The daemon's version text, as its version output and its start line show it.
inline constexpr char cf_daemon_version[] = "11.0.11.1903272330";
