#include "common/rule_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/full_io.h"

namespace {

using boost::filesystem::filesystem_error;

// Closes the descriptor on every way out.
class descriptor_t {
public:
    explicit descriptor_t(int fd)
        : fd_(fd)
    {
    }
    descriptor_t(const descriptor_t&) = delete;
    descriptor_t& operator=(const descriptor_t&) = delete;
    ~descriptor_t() { ::close(fd_); }

    int get() const { return fd_; }

private:
    int fd_;
};

boost::system::error_code system_code(int value)
{
    return {value, boost::system::system_category()};
}

std::string_view trimmed(std::string_view line)
{
    constexpr std::string_view blanks = " \t\r";
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

// The whole content of a regular file of at most the largest list size.
std::string read_whole(const boost::filesystem::path& path)
{
    // Non-blocking, so that opening a FIFO cannot hang the caller's thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw filesystem_error("open", path, system_code(errno));
    const descriptor_t file(fd);
    struct stat facts {};
    if (::fstat(file.get(), &facts) != 0)
        throw filesystem_error("stat", path, system_code(errno));
    if (!S_ISREG(facts.st_mode))
        throw filesystem_error("", path, cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE));
    const auto size = static_cast<std::size_t>(facts.st_size);
    if (size > cf_rule_list_file_max_size)
        throw filesystem_error("", path, system_code(EFBIG));
    std::string content(size, '\0');
    boost::system::error_code failure;
    cf_read_all(file.get(), content.data(), size, failure);
    if (failure)
        throw filesystem_error("read", path, failure);
    return content;
}

} // namespace

void cf_rule_read_list_file(
    const boost::filesystem::path& path, const std::function<void(const std::string&)>& on_line)
{
    if (!path.has_root_directory())
        throw filesystem_error("", path, cf_make_error_code(ox::EC_NOT_ABSOLUTE_PATH));
    const std::string content = read_whole(path);
    std::string_view rest = content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        if (!line.empty())
            on_line(std::string(line));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}
