#include "vadodor/quoted_path.h"

#include <sstream>

#include <boost/filesystem/path.hpp>

std::string cf_quoted_path(const std::string& path)
{
    std::ostringstream text;
    text << boost::filesystem::path(path);
    return text.str();
}
