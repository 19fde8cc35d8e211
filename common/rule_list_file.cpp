/*
 * Reads a rule list file from an absolute path, with a size cap, and feeds each trimmed, non-blank
 * line to a callback.
 */
#include "common/rule_list_file.h"

#include <string_view>

#include <boost/filesystem/exception.hpp>

#include "common/error.h"
#include "common/regular_file.h"

namespace {

using boost::filesystem::filesystem_error;

std::string_view trimmed(std::string_view line)
{
    constexpr std::string_view blanks = " \t\r";
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For example " \tabc \r" gives "abc"; a line made only of blanks gives an empty view.
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

} // namespace

void cf_rule_read_list_file(
    const boost::filesystem::path& path, const std::function<void(const std::string&)>& on_line)
{
    // A relative path is refused before any file access, so the result never depends on the
    // working directory.
    if (!path.has_root_directory())
        throw filesystem_error("", path, cf_make_error_code(ox::EC_NOT_ABSOLUTE_PATH));
    const std::string content = cf_read_regular_file(path, nullptr, cf_rule_list_file_max_size);
    std::string_view rest = content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = trimmed(rest.substr(0, end));
        if (!line.empty())
            on_line(std::string(line));
        // A last line with no newline is still delivered: find gives npos, substr takes the rest,
        // and the loop then ends. For example, "a\n\n b\r" calls on_line with "a" and then "b".
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}
