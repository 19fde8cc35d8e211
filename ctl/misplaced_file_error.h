#pragma once
// A change of a scanned file that failed after the file had left its name,
// as when its owner moved one of the names meanwhile: the change is not made,
// and the text says which step failed and where the file is now unless it is
// back at its name. An error of that file alone: the command goes on.

#include <stdexcept>

class oc_misplaced_file_error_t : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
