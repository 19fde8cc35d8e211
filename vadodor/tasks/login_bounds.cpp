#include "vadodor/tasks/login_bounds.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "auth.pb.h"
#include "vadodor/tasks/ipc_cmd.h"

namespace {

// Longer than any user name, terminal, X display or host name in use.
constexpr std::size_t max_name_size = 256;
constexpr std::size_t max_password_size = 4096;

bool is_control(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void require(bool holds, const char* field)
{
    if (!holds)
        cf_throw_ipc_error(ox::EC_INVALID_ARGUMENT, field);
}

} // namespace

void cf_require_login_bounds(const ox::AuthOptions& login)
{
    const std::string& user = login.user();
    require(user.size() <= max_name_size && std::ranges::none_of(user, is_control), "user");
    require(login.password().size() <= max_password_size, "password");
    require(login.ttyname().size() <= max_name_size, "ttyname");
    require(login.xdisplay().size() <= max_name_size, "xdisplay");
    require(login.host().size() <= max_name_size, "host");
}
