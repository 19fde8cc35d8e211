#pragma once

#include <string>

namespace ox {
enum DistribId : int;
}

// The group whose members may administer the suite when Root names none: the
// distribution's own administrators' group, or the empty text where it has no
// such group.
std::string cf_default_admin_group(ox::DistribId distribution);
