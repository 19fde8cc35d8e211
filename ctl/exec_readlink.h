#pragma once
// Resolves one remote symbolic link (a process's "exe") with "readlink".

#include <string>

#include "ctl/exec_text.h"

class oc_exec_readlink_t : public oc_exec_text_t<oc_exec_readlink_t> {
public:
    oc_exec_readlink_t(std::string path, completion_t completion);

    // The output without surrounding white space; may be empty.
    std::string target() const;
};
