// The version check: the release that "version.ini" names against the daemon's own.
#include <filesystem>
#include <fstream>

#include "daemon_test_util.h"
#include "update.pb.h"
#include "update_config.pb.h"
#include "vadodor/version_info.h"

namespace {

TEST(version_info, the_release_is_newer_by_major_and_minor_number_only)
{
    const auto log = log_capture_t::install();
    temp_dir_t dir{"version-"};
    ox::UpdateConfig update;
    update.set_version_dir(dir.path().string());
    const struct {
        std::string current;
        bool read;
        bool outdated;
    } cases[] = {
        {"11.1.0", true, true},     {"11.0.99", true, false}, {"10.9", true, false},
        {"\"11.2\"", true, true},   {"12", false, false},     {"\"", false, false},
        {"11.x", false, false},
    };
    for (const auto& version : cases) {
        SCOPED_TRACE(version.current);
        std::ofstream(dir.path() / "version.ini", std::ios::trunc)
            << "; the suite's release\n[Unix]\nCurrentVersion = " << version.current << "\nNewsUrl = \"https://news\"\n";
        ox::VersionInfo info;
        info.set_version("stale");
        EXPECT_EQ(cf_read_version_info(info, update), version.read);
        if (!version.read) {
            EXPECT_FALSE(info.has_version());
            continue;
        }
        EXPECT_EQ(info.version(), version.current.starts_with('"') ? "11.2" : version.current);
        EXPECT_EQ(info.news_url(), "https://news");
        EXPECT_EQ(info.current_version_outdated(), version.outdated);
    }
    ox::VersionInfo info;
    std::ofstream(dir.path() / "version.ini", std::ios::trunc) << "[Unix]\nCurrentVersion = 11.2\n";
    EXPECT_FALSE(cf_read_version_info(info, update));
    std::filesystem::remove(dir.path() / "version.ini");
    EXPECT_FALSE(cf_read_version_info(info, update));
    EXPECT_TRUE(log->contains("Debug: Cannot get version info: open: No such file or directory"));
    update.clear_version_dir();
    EXPECT_FALSE(cf_read_version_info(info, update));
    EXPECT_TRUE(log->contains("Debug: Cannot get version info: Version dir not specified"));
}

} // namespace
