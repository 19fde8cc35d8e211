// The stand-in file checker's threats and quarantine, driven by orvex-ctl: a
// scan finds the test file, the threats command lists and quarantines it, the
// quarantine command lists and restores it, and the operations that cannot
// succeed fail as a real checker's would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fake_suite.h"
#include "tests/support/temp_dir.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Reads the file as raw bytes so the restored content can be compared with standin_eicar byte for
// byte; a file that cannot be opened yields an empty string.
std::string content_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class standin_records_test : public testing::Test {
protected:
    standin_records_test()
    {
        suite_ = std::make_unique<fake_suite_t>(dir_);
        fs::create_directories(tree_);
        std::ofstream(tree_ / "clean.txt") << "clean";
        std::ofstream(eicar_, std::ios::binary) << standin_eicar;
    }


    tool_result_t run(const std::vector<std::string>& args) const
    {
        // ORV_PUBLIC_SOCKET points the tool at the fake suite, and TZ=UTC keeps any times in the
        // output the same on every host.
        return run_tool(args, {{"ORV_PUBLIC_SOCKET", suite_->public_path}, {"TZ", "UTC"}});
    }

    // Declaration order matters: each of the next three initializers uses the member before it.
    temp_dir_t temp_{"ctl-src"};
    std::string dir_ = temp_.path().string();
    fs::path tree_ = fs::path(dir_) / "tree";
    fs::path eicar_ = tree_ / "eicar.com";
    std::unique_ptr<fake_suite_t> suite_;
};

TEST_F(standin_records_test, a_found_threat_is_quarantined_listed_and_restored)
{
    // The threat records that the later commands list come from this scan, so it must run first.
    tool_result_t result = run({"scan", tree_.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("threats found: 1"));

    result = run({"threats"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("ID: 1\nPath: " + eicar_.string() + "\n"));
    EXPECT_THAT(result.out, HasSubstr("FOUND by Ctl (pid "));

    result = run({"threats", "--Quarantine=all"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("; Quarantine OK\n"));
    EXPECT_FALSE(fs::exists(eicar_));
    result = run({"threats"});
    // The quarantined threat drops out of the threats list because its last operation succeeded.
    EXPECT_THAT(result.out, Not(HasSubstr("ID: 1"))) << "a threat whose last operation succeeded needs no attention";

    result = run({"quarantine"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("ID: 1@standin\nOriginal path: " + eicar_.string() + "\n"));

    result = run({"quarantine", "--Cure=1@standin"});
    // The quarantine command fails as a whole with status 125 when a cure is impossible, whereas
    // threats --Cure below reports per ID and still exits 0.
    EXPECT_EQ(result.status, 125);
    EXPECT_THAT(result.err, HasSubstr("1@standin: Object cannot be cured"));

    result = run({"quarantine", "--Restore=ALL"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("1@standin: OK"));
    EXPECT_EQ(content_of(eicar_), standin_eicar);
    // After restoring everything, the quarantine listing prints nothing at all.
    EXPECT_EQ(run({"quarantine"}).out, "");
}

TEST_F(standin_records_test, operations_that_cannot_succeed_fail_for_their_threat_alone)
{
    ASSERT_EQ(run({"scan", tree_.string()}).status, 0);
    // Only one threat was found, so ID 9 exists nowhere; each ID gets its own result line and
    // neither failure changes the status.
    tool_result_t result = run({"threats", "--Cure=1,9"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("1; ERROR; Object cannot be cured\n"));
    EXPECT_THAT(result.out, HasSubstr("9; ERROR; Record not found\n"));
    EXPECT_TRUE(fs::exists(eicar_));

    result = run({"threats", "--Delete=1"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("; Delete OK\n"));
    EXPECT_FALSE(fs::exists(eicar_));
    // Delete removes only the threat's file and leaves the clean file beside it.
    EXPECT_TRUE(fs::exists(tree_ / "clean.txt"));
}

} // namespace
