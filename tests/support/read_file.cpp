#include "tests/support/read_file.h"

#include <fstream>
#include <ios>
#include <iterator>

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    // A read that fails after the open (a file of /proc whose process ended
    // meanwhile) the stream raises as an exception, not as its state.
    try {
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return "";
    }
}
