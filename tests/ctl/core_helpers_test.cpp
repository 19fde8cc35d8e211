// The tool's error category, environment defaults, paths and small encoders.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/error.h"
#include "ctl/env_defaults.h"
#include "ctl/error.h"
#include "common/hex_encode.h"
#include "ctl/paths.h"
#include "ctl/test_duration.h"
#include "ctl/walk.h"
#include "ctl/update_notice.h"
#include "../common/recording_log.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Known codes have their own text, and unknown ones, negative included, read "oc error N". The
// option errors compare equal to errc::invalid_argument and map to EC_INVALID_ARGUMENT,
// oc_invalid_path does not compare equal, and oc_ipc_timeout maps to EC_UNEXPECTED_ERROR.
TEST(oc_category, option_errors_are_invalid_arguments_and_end_with_60)
{
    EXPECT_EQ(oc_make_error_code(oc_missed_option_value).message(), "Missed option value");
    EXPECT_EQ(oc_error_category().message(12), "oc error 12");
    EXPECT_EQ(oc_error_category().message(-3), "oc error -3");
    EXPECT_EQ(oc_make_error_code(oc_missed_option_value), boost::system::errc::invalid_argument);
    EXPECT_NE(oc_make_error_code(oc_invalid_path), boost::system::errc::invalid_argument);
    EXPECT_EQ(cf_proto_code(oc_make_error_code(oc_incompatible_options)), ox::EC_INVALID_ARGUMENT);
    EXPECT_EQ(cf_proto_code(oc_make_error_code(oc_ipc_timeout)), ox::EC_UNEXPECTED_ERROR);
}

TEST(env_defaults, exact_names_override_the_defaults)
{
    ::unsetenv("ORV_PUBLIC_SOCKET");
    ::setenv("orv_admin_socket", "/ignored", 1);
    ::setenv("ORV_MAX_FORKS", "4", 1);
    // The environment is read when the object is built: variables unset right after still give
    // "4". The lower-case name is ignored, so only the exact upper-case names override a default.
    oc_env_defaults_t defaults;
    ::unsetenv("orv_admin_socket");
    ::unsetenv("ORV_MAX_FORKS");
    EXPECT_EQ(defaults.public_socket(), "/var/run/.orvex.public");
    EXPECT_EQ(defaults.admin_socket(), "/var/run/.orvex.admin");
    EXPECT_EQ(defaults.max_forks(), "4");
    // A limit left unset comes back as an empty string, not as a number.
    EXPECT_EQ(defaults.max_forks_per_file(), "");
    EXPECT_EQ(defaults.vadodor_exe(), "/opt/orvex/bin/orvex-configd");
    EXPECT_EQ(defaults.connection_help(),
              "Environment variables for connection:\n"
              "  ORV_ADMIN_SOCKET       the value of Root.AdminSocketPath\n"
              "  ORV_PUBLIC_SOCKET      the value of Root.PublicSocketPath\n");
}

TEST(env_defaults, a_fork_limit_that_is_no_number_fails)
{
    ::setenv("ORV_MAX_FORKS_PER_FILE", "many", 1);
    // The constructor itself fails, so a bad value stops any use of the defaults.
    EXPECT_ANY_THROW(oc_env_defaults_t());
    ::unsetenv("ORV_MAX_FORKS_PER_FILE");
}

TEST(test_duration, only_a_number_of_milliseconds_from_the_floor_to_the_standard_wait_is_taken)
{
    const char* const name = "ORVEX_TEST_SOME_WAIT_MS";
    const std::chrono::milliseconds standard(15000);
    {
        // An unset variable gives the standard wait.
        const scoped_env_t unset(name);
        EXPECT_EQ(oc_test_duration(name, standard), standard);
    }
    // Only plain decimal digits between 100 and the standard 15000, both included, are taken. "99"
    // and "15001" fall outside that range, and an empty value, a sign, a unit, a leading blank,
    // hex or a number too large to hold all fall back to 15000.
    const struct {
        const char* text;
        std::chrono::milliseconds::rep taken;
    } cases[] = {
        {"100", 100}, {"200", 200}, {"15000", 15000},
        // Ignored: the standard wait.
        {"", 15000}, {"0", 15000}, {"-1", 15000}, {"99", 15000}, {"15001", 15000},
        {"99999999999999999999999", 15000}, {"200ms", 15000}, {" 200", 15000}, {"+200", 15000}, {"0x100", 15000},
    };
    for (const auto& c : cases) {
        const scoped_env_t set(name, c.text);
        EXPECT_EQ(oc_test_duration(name, standard).count(), c.taken) << '"' << c.text << '"';
    }
}

TEST(paths, quoting_and_absolute_forms)
{
    // A double quote and an ampersand each get an ampersand in front. Control bytes become
    // backslash escapes, named or octal, a backslash is doubled, and a valid multibyte sequence
    // passes unchanged.
    const std::pair<std::string, std::string> quoted[] = {
        {"/a\"b&c", "\"/a&\"b&&c\""},
        {"/t\x1b]0;x\a\x9b" "2J\\\n", "\"/t\\033]0;x\\a\\233" "2J\\\\\\n\""},
        {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
    };
    for (const auto& [path, shown] : quoted)
        EXPECT_EQ(oc_quoted(path), shown);
    // oc_absolute_path joins the working directory to a relative path without folding "..", and
    // leaves an absolute path as written. The working directory is restored afterwards.
    fs::path saved = fs::current_path();
    fs::current_path("/tmp");
    EXPECT_EQ(oc_absolute_path("../x"), "/tmp/../x");
    EXPECT_EQ(oc_absolute_path("/y/./z"), "/y/./z");
    fs::current_path(saved);
}

TEST(paths, walk_reports_files_and_link_targets_and_warns_about_the_rest)
{
    temp_dir_t temp("ctl-");
    const std::string dir = temp.path().string();
    fs::create_directories(dir + "/tree/sub");
    std::ofstream(dir + "/tree/file") << "x";
    std::ofstream(dir + "/target") << "y";
    // A link to a file is reported as its target's path, and a link to a directory is skipped with
    // a warning. The fifo below is warned about as not a regular file.
    fs::create_symlink(dir + "/target", dir + "/tree/to-file");
    fs::create_symlink(dir + "/tree/sub", dir + "/tree/to-dir");
    // The control bytes in this link's name must appear escaped in the warning, as oc_quoted
    // writes them.
    fs::create_symlink(dir + "/tree/sub", dir + "/tree/\x1b]0;x\a\x9b");
    ::mkfifo((dir + "/tree/sub/fifo").c_str(), 0600);

    std::vector<std::string> seen;
    auto log = std::make_shared<recording_log_t>();
    // The walk's warnings go to the global log, which is captured here.
    cf_set_log(log);
    // Only the file callback is given; the other two are left empty.
    oc_walk(dir + "/tree", {[&](const oc_walked_file_t& file) { seen.push_back(file.path); }, {}, {}});

    // Sorted, because the walk's order is not what is checked.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{dir + "/target", dir + "/tree/file"}));
    EXPECT_THAT(log->lines,
                testing::UnorderedElementsAre("Warning: Symlink skipped: \"" + dir + "/tree/to-dir\"",
                                              "Warning: Symlink skipped: \"" + dir + "/tree/\\033]0;x\\a\\233\"",
                                              "Warning: Not a regular file: \"" + dir + "/tree/sub/fifo\""));
}

TEST(hex_encode, two_upper_case_digits_per_byte)
{
    // 0x0A is padded to two digits, and an empty input gives an empty result.
    EXPECT_EQ(hex_encode(std::string("\x0a\xff", 2)), "0AFF");
    EXPECT_EQ(hex_encode(""), "");
}

TEST(update_notice, box_centres_the_shorter_text)
{
    // The version loses its last dotted part. The width is the longer line plus two borders plus
    // ten blanks: 24 + 2 + 10 = 36, so the version line gets five blanks on each side and the
    // 22-character link line six. In the second box the link line of 23 gives a width of 35, and
    // the 18-character version line splits its 15 blanks into 7 on the left and 8 on the right.
    EXPECT_EQ(oc_update_box("11.0.12.2001", "http://x"),
              std::string(36, '*') + "\n"
              "*     Update available 11.0.12     *\n"
              "*      See http://x to update      *\n" + std::string(36, '*') + "\n");
    // A version without a dot is shown whole; an odd difference puts the extra blank on the right.
    EXPECT_EQ(oc_update_box("7", "http://xy"),
              std::string(35, '*') + "\n"
              "*       Update available 7        *\n"
              "*     See http://xy to update     *\n" + std::string(35, '*') + "\n");
}

} // namespace
