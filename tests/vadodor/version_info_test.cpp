// The version check: the release that "version.ini" names against the daemon's own.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "common/descriptor.h"
#include "common/regular_file.h"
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

// A FIFO where the file should be: the check must not wait for a writer,
// which at start would hold the daemon before it launches anything.
TEST(version_info, a_fifo_in_place_of_the_file_is_refused_at_once)
{
    const auto log = log_capture_t::install();
    temp_dir_t dir{"version-"};
    const std::string fifo = (dir.path() / "version.ini").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ox::UpdateConfig update;
    update.set_version_dir(dir.path().string());
    auto reading = std::async(std::launch::async, [&update] {
        ox::VersionInfo info;
        return cf_read_version_info(info, update);
    });
    const bool at_once = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!at_once) // Let the waiting open go on, so that the test can end.
        cf_descriptor_t writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(at_once);
    EXPECT_FALSE(reading.get());
    EXPECT_TRUE(log->contains("Debug: Cannot get version info: Not a regular file: \"" + fifo + "\""));
}

// A file that would read well but is larger than any state file of the suite
// is refused before it is read.
TEST(version_info, an_oversized_file_is_refused_before_it_is_read)
{
    const auto log = log_capture_t::install();
    temp_dir_t dir{"version-"};
    ox::UpdateConfig update;
    update.set_version_dir(dir.path().string());
    std::ofstream(dir.path() / "version.ini")
        << "[Unix]\nCurrentVersion = 11.2\nNewsUrl = \"https://news\"\n"
        << "; " << std::string(cf_state_file_max_size, 'x') << "\n";
    ox::VersionInfo info;
    EXPECT_FALSE(cf_read_version_info(info, update));
    EXPECT_FALSE(info.has_version());
    EXPECT_TRUE(log->contains("File too large"));
}

} // namespace
