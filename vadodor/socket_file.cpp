/*
 * The file type comes from lstat, so a symbolic link to a socket is neither reported nor removed.
 */
#include "vadodor/socket_file.h"

#include <sys/stat.h>
#include <unistd.h>

bool cf_is_socket_file(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

void cf_remove_socket_file(const std::string& path)
{
    if (cf_is_socket_file(path))
        ::unlink(path.c_str());
}
