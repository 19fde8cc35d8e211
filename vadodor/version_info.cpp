/*
 * Reads the release version and news URL from version.ini in the configured version directory, and
 * marks whether that release is newer than the daemon by major and minor number. read_version_info
 * throws on any missing key, bad format or unreadable file. cf_read_version_info turns each such
 * exception into a false result with info cleared.
 */
#include "vadodor/version_info.h"

#include <sstream>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "common/log.h"
#include "common/regular_file.h"
#include "update.pb.h"
#include "update_config.pb.h"
#include "vadodor/version.h"

namespace fs = boost::filesystem;

namespace {

// Strips one pair of surrounding quotes. A lone '"' has size 1 and is kept as it is.
std::string unquoted(std::string value)
{
    if (value.size() > 1 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// The major and minor numbers of a version text.
std::pair<int, int> major_minor(const std::string& version)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, version, [](char c) { return c == '.'; });
    if (parts.size() < 2)
        throw std::runtime_error("Invalid version format " + version);
    // "3.7.2" gives (3, 7). A part that is not a number makes lexical_cast throw, which the caller
    // catches as std::exception.
    return {boost::lexical_cast<int>(parts[0]), boost::lexical_cast<int>(parts[1])};
}

void read_version_info(ox::VersionInfo& info, const ox::UpdateConfig& update)
{
    if (!update.has_version_dir())
        throw std::runtime_error("Version dir not specified");
    std::istringstream text(
        cf_read_regular_file(fs::path(update.version_dir()) / "version.ini", nullptr, cf_state_file_max_size));
    boost::property_tree::ptree tree;
    boost::property_tree::ini_parser::read_ini(text, tree);
    info.set_version(unquoted(tree.get<std::string>("Unix.CurrentVersion")));
    info.set_news_url(unquoted(tree.get<std::string>("Unix.NewsUrl")));
    const std::pair<int, int> released = major_minor(info.version());
    // The pairs compare major first: daemon (3, 7) against release (3, 8) is outdated, and (4, 0)
    // against (3, 9) is not.
    info.set_current_version_outdated(major_minor(cf_daemon_version) < released);
}

} // namespace

bool cf_read_version_info(ox::VersionInfo& info, const ox::UpdateConfig& update)
{
    // Clearing first keeps fields from an earlier read out of this result.
    info.Clear();
    try {
        read_version_info(info, update);
        return true;
    } catch (const std::exception& error) {
        if (cf_log_t::level_ <= cf_log_t::Debug)
            cf_log(cf_log_t::Debug, std::string("Cannot get version info: ") + error.what());
        // Clears again so that fields set before the failure do not remain.
        info.Clear();
        return false;
    }
}
