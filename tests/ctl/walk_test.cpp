// The local walk as root walks a tree that another user changes meanwhile:
// relative to directory descriptors, at any depth with few of them open, and
// nothing on a pseudo file system.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../common/recording_log.h"
#include "common/log.h"
#include "ctl/walk.h"
#include "scoped_walk_hook.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// `levels` directories named `name`, one in the other under `top`, with the
// file `file` in the deepest. Made by descriptors: the path may be too long
// to name.
void make_chain(const std::string& top, const std::string& name, int levels, const std::string& file)
{
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
        int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        ASSERT_GE(next, 0);
        dir = next;
    }
    int fd = ::openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    ::close(dir);
    ASSERT_GE(fd, 0);
}

std::string chain_path(const std::string& top, const std::string& name, int levels)
{
    std::string path = top;
    for (int i = 0; i < levels; ++i)
        path += "/" + name;
    return path;
}

std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class walk_test : public testing::Test {
protected:
    void SetUp() override
    {
        cf_set_log(log_);
        fs::create_directories(tree_ + "/sub");
        std::ofstream(tree_ + "/sub/file") << "x";
    }

    void TearDown() override
    {
        // Trees deeper than a path can name: rm walks by descriptors too.
        ASSERT_EQ(std::system(("rm -rf " + dir_ + "/*").c_str()), 0);
    }

    struct result_t {
        std::vector<std::string> files;
        std::vector<std::string> failed;
        std::size_t most_descriptors = 0;
    };

    static result_t walk(const std::string& path)
    {
        result_t result;
        oc_walk_callbacks_t callbacks;
        callbacks.file = [&result](const oc_walked_file_t& file) {
            result.files.push_back(file.path);
            result.most_descriptors = std::max(result.most_descriptors, open_descriptors());
        };
        callbacks.subtree_failed = [&result](const std::string& failed, const std::exception_ptr&) {
            result.failed.push_back(failed);
        };
        oc_walk(path, callbacks);
        std::sort(result.files.begin(), result.files.end());
        return result;
    }

    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
    temp_dir_t temp_{"ctl-walk-"};
    std::string dir_ = temp_.path().string();
    std::string tree_ = dir_ + "/tree";
};

TEST_F(walk_test, every_depth_is_reached_with_few_descriptors_open)
{
    // Beyond PATH_MAX both ways: few long names, and as many short names as a
    // walk with a descriptor per level could not hold open.
    make_chain(tree_, std::string(255, 'n'), 16, "long");
    make_chain(tree_, "d", 1100, "deep");
    const std::size_t before = open_descriptors();

    result_t result = walk(tree_);
    EXPECT_EQ(result.files, (std::vector<std::string>{chain_path(tree_, "d", 1100) + "/deep",
                                                      chain_path(tree_, std::string(255, 'n'), 16) + "/long",
                                                      tree_ + "/sub/file"}));
    EXPECT_THAT(result.failed, ElementsAre());
    EXPECT_LT(result.most_descriptors, before + 40);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_THAT(log_->lines, ElementsAre());
}

TEST_F(walk_test, a_directory_swapped_for_a_link_is_not_entered)
{
    const std::string outside = dir_ + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/secret") << "root's";
    const scoped_walk_hook_t hook([&](const std::string& path) {
        if (path != tree_ + "/sub")
            return;
        fs::rename(path, dir_ + "/moved");
        fs::create_symlink(outside, path);
    });
    result_t result = walk(tree_);
    EXPECT_THAT(result.files, ElementsAre());
    EXPECT_THAT(result.failed, ElementsAre(tree_ + "/sub"));
}

TEST_F(walk_test, a_parent_moved_while_the_walk_is_deeper_down_is_a_failed_subtree)
{
    // Deeper than the descriptors kept open: the walk goes back up through "..".
    make_chain(tree_ + "/sub", "d", 40, "deep");
    const scoped_walk_hook_t hook([&](const std::string& path) {
        if (path == chain_path(tree_ + "/sub", "d", 40))
            fs::rename(tree_ + "/sub/d", tree_ + "/moved");
    });
    result_t result = walk(tree_);
    // The file below was found where the walk was; the rest of the parents is
    // reported, not lost.
    EXPECT_THAT(result.files, testing::Contains(chain_path(tree_ + "/sub", "d", 40) + "/deep"));
    EXPECT_THAT(result.failed, ElementsAre(tree_ + "/sub", tree_));
}

TEST_F(walk_test, nothing_on_a_pseudo_file_system_is_walked)
{
    for (const char* target : {"/proc/kmsg", "/proc/self/environ", "/proc/self/pagemap", "/sys/kernel/uevent_seqnum"})
        fs::create_symlink(target, tree_ + "/" + fs::path(target).filename().string());
    result_t result = walk(tree_);
    EXPECT_THAT(result.files, ElementsAre(tree_ + "/sub/file"));
    std::vector<std::string> expected;
    for (const char* name : {"kmsg", "environ", "pagemap", "uevent_seqnum"})
        expected.push_back("Warning: On a pseudo file system, skipped: \"" + tree_ + "/" + name + "\"");
    EXPECT_THAT(log_->lines, testing::UnorderedElementsAreArray(expected));

    // A given directory as well.
    log_->lines.clear();
    EXPECT_THAT(walk("/proc/sys").files, ElementsAre());
    EXPECT_THAT(log_->lines, ElementsAre("Warning: On a pseudo file system, skipped: \"/proc/sys\""));
}

} // namespace
