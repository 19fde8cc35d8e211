#pragma once

#include "vadodor/config/ini_slice.h"

// The INI scanner. Reads the bytes [first, last) (NUL and CR are ordinary bytes,
// LF the only line end) and appends one slice per token to `slices`, each slice
// holding the exact bytes of its token. Returns false on a syntax error, in which
// case `slices` may hold the tokens scanned before it.
bool cf_ini_scan(const char* first, const char* last, cf_ini_slices_t& slices);
