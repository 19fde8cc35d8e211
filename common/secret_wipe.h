#pragma once
// Overwrites a secret in place before its memory is given back, in a way the
// compiler may not drop, so that no copy of it outlives its use.

#include <string.h>

#include <cstddef>
#include <string>

inline void cf_wipe(void* data, std::size_t size)
{
    ::explicit_bzero(data, size);
}

inline void cf_wipe(std::string& text)
{
    cf_wipe(text.data(), text.size());
}

// A C string, up to its terminating zero.
inline void cf_wipe(char* text)
{
    cf_wipe(text, ::strlen(text));
}

// Overwrites the stack below the caller's frame, where the functions that it
// called have left their locals (a parser's copy of a secret among them).
void cf_wipe_stack();
