#include "ctl/descriptor_flags.h"

#include <fcntl.h>

oc_descriptor_flags_t::oc_descriptor_flags_t(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {}

oc_descriptor_flags_t::~oc_descriptor_flags_t()
{
    // Nothing more can be done about a failure on the way out.
    if (flags_ != -1)
        ::fcntl(fd_, F_SETFL, flags_);
}
