#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One piece of an INI document. Every slice read from a file keeps the exact
// bytes it was read from, so that writing the document back reproduces the file.
class cf_ini_slice_t
{
public:
    virtual ~cf_ini_slice_t() = default;

    // Writes the slice (its raw text, or its rendered form when it was created)
    // to the stream and returns the stream.
    virtual std::ostream& write(std::ostream& out) const = 0;

    // Makes the written slice end with a line end, so that a slice inserted after
    // it starts on a line of its own. A created slice already does.
    virtual void ensure_newline() = 0;
};

using cf_ini_slices_t = std::vector<std::unique_ptr<cf_ini_slice_t>>;

// Appends a LF to a non-empty text that does not end with one.
void cf_ini_end_line(std::string& text);
