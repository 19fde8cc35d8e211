/*
 * Checks that a cf_file_id_t filled from the stat of a freshly written file reports no change for
 * that file, but reports one once the file is rewritten, replaced, re-moded or removed, and throws
 * on other stat failures. SetUp writes the file and records its identity before each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/system/system_error.hpp>

#include "common/file_id.h"
#include "tests/support/temp_dir.h"

namespace {

class file_id_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_ / "state";
        std::ofstream(path_) << "one";
        struct stat st{};
        ASSERT_EQ(::stat(path_.c_str(), &st), 0);
        id_.assign(st);
    }

    temp_dir_t dir_{"file-id-"};
    std::filesystem::path path_;
    cf_file_id_t id_;
};

TEST_F(file_id_test, UntouchedFileHasNotChanged)
{
    EXPECT_FALSE(id_.changed(path_));
    cf_file_id_t cleared = id_;
    cleared.clear();
    // A cleared identity equals a default one and counts as changed against the file.
    EXPECT_EQ(cleared, cf_file_id_t());
    EXPECT_TRUE(cleared.changed(path_));
}

TEST_F(file_id_test, RewrittenReplacedOrDeletedFileHasChanged)
{
    std::ofstream(path_) << "two";
    EXPECT_TRUE(id_.changed(path_));

    // SetUp runs again so each later change is measured against a freshly recorded identity, not
    // one already out of date.
    SetUp();
    std::ofstream(dir_ / "new") << "one";
    std::filesystem::rename(dir_ / "new", path_);
    EXPECT_TRUE(id_.changed(path_));

    SetUp();
    ::chmod(path_.c_str(), 0600);
    // Changing the mode with chmod, with the content and inode left alone, also counts as a
    // change.
    EXPECT_TRUE(id_.changed(path_));

    std::filesystem::remove(path_);
    EXPECT_TRUE(id_.changed(path_));
}

TEST_F(file_id_test, OtherStatFailuresThrow)
{
    try {
        // A removed file counts as changed, but a path beneath a regular file makes stat fail with
        // ENOTDIR, and changed() throws that error instead.
        id_.changed((path_ / "below-a-file").string());
        FAIL() << "no exception";
    } catch (const boost::system::system_error& error) {
        EXPECT_STREQ(error.what(), "stat: Not a directory");
    }
}

} // namespace
