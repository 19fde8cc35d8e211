#include "vadodor/tasks/login_bounds.h"

#include <cstddef>
#include <string>

#include "auth.pb.h"
#include "common/name_escape.h"
#include "vadodor/tasks/ipc_cmd.h"

namespace {

// Longer than any user name, terminal, X display or host name in use.
constexpr std::size_t max_name_size = 256;
constexpr std::size_t max_password_size = 4096;

void require(bool holds, const char* field)
{
    if (!holds)
        cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT, field);
}

// PAM's modules write the user, the terminal and the host into the system
// log as they are (an 8-bit control drives a terminal that shows the log as
// an escape does), and take each only up to its first NUL.
void require_name(const std::string& name, const char* field)
{
    require(name.size() <= max_name_size && cf_is_printable(name), field);
}

} // namespace

void cf_require_login_bounds(const ox::AuthOptions& login)
{
    require_name(login.user(), "user");
    // PAM takes the password only up to its first NUL: "right\0anything"
    // would pass as "right".
    const std::string& password = login.password();
    require(password.size() <= max_password_size && password.find('\0') == std::string::npos, "password");
    require_name(login.ttyname(), "ttyname");
    require_name(login.xdisplay(), "xdisplay");
    require_name(login.host(), "host");
}
