#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/un.h>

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

std::string made_folder(const std::filesystem::path& parent, const std::string& prefix)
{
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

// What a test may put below its folder, a socket's name in a subfolder or
// two, whose whole path must fit a Unix socket address.
constexpr std::size_t room_below = 64;
constexpr std::size_t socket_path_limit = sizeof(sockaddr_un::sun_path) - 1;

// Where the folders go when the system's temporary directory has a path too
// long for the sockets in them: one folder of the program's own in /tmp,
// which others may pass through but not list, removed by the keeper at the
// program's end.
const std::filesystem::path& short_root()
{
    static const std::filesystem::path root = [] {
        const std::filesystem::path made = made_folder("/tmp", "oxs-");
        std::filesystem::permissions(made, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
        keeper_cleanup(removal(made));
        return made;
    }();
    return root;
}

std::filesystem::path parent_for(const std::string& prefix)
{
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    if ((temporary / (prefix + "XXXXXX")).string().size() + room_below <= socket_path_limit)
        return temporary;
    return short_root();
}

}  // namespace

temp_dir_t::temp_dir_t(const std::string& prefix) : path_(made_folder(parent_for(prefix), prefix))
{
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
