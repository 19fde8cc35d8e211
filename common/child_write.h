#pragma once
// What a forked child may still write before its exec: a failure line on
// standard error, made with async-signal-safe calls only, so that a lock that
// another thread of the parent held at the fork (the allocator's, the log's,
// the locale's) cannot stop the child.

// Writes `text` whole to standard error; failures are ignored.
void cf_child_write(const char* text) noexcept;

// The description of `error` ("No such file or directory"), a constant text:
// no locale, no allocation. "Unknown error" for a number without one.
const char* cf_child_error_text(int error) noexcept;
