#pragma once

#include <string>

namespace ox {
class AppInfo;
}

// The line that appinfo prints for one component: "name; pid; state", the
// state of a running component followed by the details of its application.
std::string oc_appinfo_line(const ox::AppInfo& info);
