#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "tests/support/keeper.h"

namespace {

// The shell command that removes `path`, for the keeper.
std::string removal(const std::filesystem::path& path)
{
    std::string quoted;
    for (const char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "rm -rf -- '" + quoted + "'";
}

}  // namespace

temp_dir_t::temp_dir_t(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
    // Open to other users as a directory made with the usual umask is, so that
    // a test can run a client as another user against a socket in it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    // A test that hangs or crashes never reaches the destructor.
    keeper_cleanup(removal(path_));
}

temp_dir_t::~temp_dir_t()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    // A process of the test that is still writing in the folder (a component
    // of a daemon just stopped) can make the removal fail: the keeper removes
    // it once every process is gone.
    if (!std::filesystem::exists(path_, ignored))
        keeper_withdraw(removal(path_));
}
