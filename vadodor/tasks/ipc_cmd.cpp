/*
 * Raises an ox error code as a boost system_error carrying context.
 */
#include "vadodor/tasks/ipc_cmd.h"

void cf_throw_ipc_error(ox::ErrorCode code, const std::string& context)
{
    throw boost::system::system_error(cf_make_error_code(code), context);
}
