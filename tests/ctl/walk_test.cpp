// The local walk as root walks a tree that another user changes meanwhile:
// relative to directory descriptors, at any depth with few of them open, and
// nothing on a pseudo file system.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../common/recording_log.h"
#include "common/log.h"
#include "ctl/path_feed.h"
#include "ctl/walk.h"
#include "scoped_walk_hook.h"
#include "suite_fixture.h"
#include "syscall_stops.h"
#include "tests/support/program.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tool_process.h"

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

// A user moves a directory of their own far above where root's walk is,
// and may put another directory at its name: the walk comes back up by the
// names it went down by, loses none of the other names, and fails only a
// directory whose name holds another by now.
TEST_F(walk_test, a_directory_moved_while_the_walk_is_deeper_down_fails_only_where_its_name_holds_another)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the tree's owner is nobody";
    const struct {
        std::string name;
        // What the owner does once the walk is deep down, with the tree as $0.
        std::string move;
        std::vector<std::string> failed;
    } cases[] = {
        {"moved-below", "mv \"$0/sub/d\" \"$0/moved\"", {}},
        {"replaced", "mv \"$0/sub/d\" \"$0/moved\" && mv \"$0/sub\" \"$0/old\" && mkdir \"$0/sub\" && : > \"$0/sub/planted\"",
         {"/sub"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tree = dir_ + "/" + c.name;
        fs::create_directories(tree + "/sub");
        std::ofstream(tree + "/sub/file") << "x";
        fs::create_directories(tree + "/other");
        std::ofstream(tree + "/other/file") << "x";
        // Deeper than the descriptors kept open: the walk goes back up through "..".
        make_chain(tree + "/sub", "d", 40, "deep");
        ASSERT_EQ(std::system(("chown -R 65534:65534 " + tree).c_str()), 0);
        const std::string deepest = chain_path(tree + "/sub", "d", 40);
        const scoped_walk_hook_t hook([&](const std::string& path) {
            if (path == deepest) {
                EXPECT_EQ(run_program(as_nobody({"sh", "-c", c.move, tree})).status, 0);
            }
        });
        result_t result = walk(tree);
        std::vector<std::string> failed;
        for (const std::string& path : c.failed)
            failed.push_back(tree + path);
        EXPECT_EQ(result.failed, failed);
        // What was found below the moved directory stays found.
        EXPECT_THAT(result.files, testing::Contains(deepest + "/deep"));
        EXPECT_THAT(result.files, testing::Contains(tree + "/other/file"));
        EXPECT_THAT(result.files, testing::Not(testing::Contains(tree + "/sub/planted")));
        if (c.failed.empty()) {
            EXPECT_THAT(result.files, testing::Contains(tree + "/sub/file"));
        }
    }
}

// A file on its way through a scan holds its directory open, and the walk
// comes back up from the deepest such directory: a user who moves a
// directory below it and puts another at the name of one above it makes
// nothing of it fail.
TEST_F(walk_test, after_a_moved_directory_the_walk_reenters_from_the_deepest_directory_still_held)
{
    const std::string a = tree_ + "/a";
    // The walk meets a file of "a" before it goes down "b", whatever the
    // order in which the file system lists them: by name, by age, newest
    // first.
    fs::create_directories(a);
    std::string b;
    for (int attempt = 0; b.empty() || fs::directory_iterator(a)->path().filename() == fs::path(b).filename();
         ++attempt) {
        ASSERT_LT(attempt, 100);
        if (!b.empty())
            fs::remove(b);
        b = a + "/b" + std::to_string(attempt);
        const std::string file = a + "/f" + std::to_string(attempt);
        if (attempt % 2 == 0)
            fs::create_directory(b);
        std::ofstream(file) << "x";
        if (attempt % 2 == 1)
            fs::create_directory(b);
    }
    make_chain(b, "d", 40, "deep");
    const std::string deepest = chain_path(b, "d", 40);
    const scoped_walk_hook_t hook([&](const std::string& path) {
        if (path != deepest)
            return;
        fs::rename(b + "/d", a + "/moved");
        fs::rename(a, tree_ + "/old");
        fs::create_directory(a);
    });
    std::vector<std::shared_ptr<const cf_descriptor_t>> held;
    std::vector<std::string> files;
    std::vector<std::string> failed;
    oc_walk_callbacks_t callbacks;
    callbacks.file = [&](const oc_walked_file_t& file) {
        held.push_back(file.directory);
        files.push_back(file.path);
    };
    callbacks.subtree_failed = [&failed](const std::string& path, const std::exception_ptr&) {
        failed.push_back(path);
    };
    oc_walk(tree_, callbacks);
    EXPECT_THAT(failed, ElementsAre());
    EXPECT_THAT(files, testing::Contains(deepest + "/deep"));
    EXPECT_THAT(files, testing::Contains(tree_ + "/sub/file"));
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

// Every name is a file of its own, or a cure of one name would leave the
// infected file behind under another; a path found again, through a link
// or as a given path inside another, is handed on once, whatever the order
// in which the file system lists the names.
TEST_F(walk_test, each_path_is_handed_on_once_and_every_name_in_its_own_right)
{
    const std::string later = dir_ + "/later";
    fs::create_directories(later);
    std::ofstream(later + "/x") << "x";
    std::ofstream(dir_ + "/outside") << "x";
    std::ofstream(tree_ + "/e.com") << "x";
    fs::create_symlink("e.com", tree_ + "/relative");
    fs::create_symlink(tree_ + "/e.com", tree_ + "/absolute");
    fs::create_hard_link(tree_ + "/e.com", tree_ + "/hard");
    fs::create_symlink(later + "/x", tree_ + "/to-later");
    fs::create_symlink(dir_ + "/outside", tree_ + "/out-1");
    fs::create_symlink(dir_ + "/outside", tree_ + "/out-2");
    std::vector<std::string> files;
    oc_walk_callbacks_t callbacks;
    callbacks.file = [&files](const oc_walked_file_t& file) { files.push_back(file.path); };
    oc_for_each_file({tree_, tree_ + "/e.com", tree_ + "/sub/file", later}, callbacks);

    EXPECT_THAT(files, UnorderedElementsAre(tree_ + "/e.com", tree_ + "/hard", tree_ + "/sub/file", later + "/x",
                                            fs::canonical(dir_ + "/outside").string()));
    // relative, absolute, to-later, one of out-1 and out-2, and the given e.com and sub/file.
    EXPECT_EQ(log_->lines.size(), 6u);
    for (const std::string& line : log_->lines)
        EXPECT_THAT(line, testing::StartsWith("Debug: Already scanned: \""));
}

// orvex-ctl netscan over chains of directories that a user may make as deep
// as they like: what root's tool holds must grow with the depth, not faster.
class walk_memory_test : public suite_fixture {
protected:
    void TearDown() override
    {
        // Deeper than std::filesystem can remove.
        ASSERT_EQ(std::system(("rm -rf " + dir_ + "/chain-*").c_str()), 0);
        suite_fixture::TearDown();
    }

    // The tool's peak resident memory in KiB while it scans a chain of
    // `levels` directories of long names, as GNU time measures its process.
    long peak_memory_kib(int levels)
    {
        const std::string chain = dir_ + "/chain-" + std::to_string(levels);
        std::filesystem::create_directory(chain);
        make_chain(chain, std::string(255, 'n'), levels, "file");
        const std::string report = dir_ + "/peak";
        tool_result_t result = tool_process_t({"netscan", chain}, env(), "", {"time", "-f", "%M", "-o", report}).wait();
        EXPECT_EQ(result.status, 0) << result.err.substr(0, 300);
        EXPECT_THAT(result.out, HasSubstr("Scanned objects: 1, scan errors: 0,"));
        return std::stol(read_file(report));
    }
};

TEST_F(walk_memory_test, what_the_tool_holds_grows_linearly_with_the_depth)
{
    // What each run needs besides the chain is measured first. Twice the
    // depth may take twice as much and a little more for the noise of a
    // process's pages, but not four times as much.
    const long shallow = peak_memory_kib(1);
    const long at_depth = peak_memory_kib(300) - shallow;
    const long at_twice_the_depth = peak_memory_kib(600) - shallow;
    EXPECT_LE(at_twice_the_depth, at_depth * 5 / 2 + 2048) << "KiB at 300 levels: " << at_depth;
}

// Whether the thread `thread` of process `pid` sleeps in a futex wait: the
// walk's owner that has asked the walk to stop and waits for its thread.
bool waits_in_futex(pid_t pid, pid_t thread)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread);
    const std::string stat = read_file(task + "/stat");
    const std::size_t state = stat.rfind(')') + 2;
    return state < stat.size() && stat[state] == 'S' &&
           read_file(task + "/syscall").starts_with(std::to_string(SYS_futex) + " ");
}

// The walk held in "many", a tree of nothing but directories where it finds
// no file to stop at, while its owner asks it to stop: it ends there, and
// never reaches "after", the path given after it.
class walk_interrupt_test : public suite_fixture {
protected:
    void SetUp() override
    {
        suite_fixture::SetUp();
        for (const char* name : {"0", "1", "2"})
            fs::create_directories(many_ + "/" + name);
        fs::create_directory(after_);
        ASSERT_EQ(::mkfifo((after_ + "/fifo").c_str(), 0600), 0);
    }

    const std::string many_ = dir_ + "/many";
    const std::string after_ = dir_ + "/after";
};

// netscan's walk is held at its open of the first directory in "many" until
// SIGINT has made the command wait for the walk to end; the walk ends within
// 1 s of the signal.
TEST_F(walk_interrupt_test, an_interrupt_ends_the_walk_between_directory_entries)
{
    // The walk waits behind more than the tool reads ahead while the checker
    // grants no window: there its thread is found and traced.
    const std::string big = dir_ + "/big";
    write(big, "");
    fs::resize_file(big, 33 << 20);
    suite_->ncheck.window = 0;
    tool_process_t tool({"netscan", big, many_, after_}, env());
    const std::string task = "/proc/" + std::to_string(tool.pid()) + "/task";
    pid_t walker = -1;
    ASSERT_TRUE(wait_until([&] {
        std::error_code error;
        for (fs::directory_iterator entry(task, error), end; !error && entry != end; entry.increment(error))
            if (entry->path().filename() != std::to_string(tool.pid()))
                walker = std::stoi(entry->path().filename());
        return walker > 0;
    }));
    const std::string walked = fs::canonical(many_).string();
    bool held = false;
    std::chrono::steady_clock::time_point interrupted;
    {
        syscall_stops_t stops(walker, {SYS_openat}, [&](const syscall_stops_t::stop_t& stop) {
            const auto flags = static_cast<int>(stop.args[2]);
            const std::string at = "/proc/" + std::to_string(walker) + "/fd/" + std::to_string(int(stop.args[0]));
            std::error_code error;
            if (held || !stop.entry || !(flags & O_DIRECTORY) || (flags & O_PATH) || fs::read_symlink(at, error) != walked)
                return true;
            held = true;
            // The signal comes to a command that has nothing else left to do.
            EXPECT_TRUE(wait_until([&] { return tool.out().find(big + " - Ok\n") != std::string::npos; }));
            ::kill(tool.pid(), SIGINT);
            interrupted = std::chrono::steady_clock::now();
            EXPECT_TRUE(wait_until([&] { return waits_in_futex(tool.pid(), tool.pid()); }));
            return true;
        });
        // A window granted before the checker knows the tool would be lost.
        EXPECT_TRUE(wait_until([&] { return !suite_->ncheck.requests().empty(); }));
        suite_->ncheck.grant(64 << 20);
    }
    // The stops last until the walk's thread has ended: what follows is the
    // end of the process, which a sanitized build spends its leak check on.
    EXPECT_LE(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(1));
    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\n"));
    // The walk would report the FIFO there.
    EXPECT_THAT(result.out + result.err, testing::Not(HasSubstr(after_)));
}

// The walk of flowscan, proxyscan and rawscan, ended by the command (an
// error, the flow's early end) as much as by an interrupt: held before it
// enters the first directory in "many" until the feed's end waits for it.
TEST_F(walk_interrupt_test, a_feed_ended_while_its_walk_is_in_a_tree_of_directories_ends_it_there)
{
    std::atomic<bool> in_many{false};
    std::atomic<bool> ending{false};
    std::atomic<bool> reached_after{false};
    const pid_t owner = ::gettid();
    const scoped_walk_hook_t hook([&](const std::string& path) {
        if (path == after_)
            reached_after = true;
        if (!path.starts_with(many_ + "/") || in_many.exchange(true))
            return;
        EXPECT_TRUE(wait_until([&] { return ending && waits_in_futex(::getpid(), owner); }));
    });
    boost::asio::io_context io;
    oc_path_feed_t::consumer_t consumer;
    consumer.file = [](const std::string&) {};
    consumer.subtree_failed = [](const std::string&, const std::exception_ptr&) {};
    consumer.finished = [](const std::exception_ptr&) {};
    auto feed = std::make_unique<oc_path_feed_t>(io, std::vector<std::string>{many_, after_}, false,
                                                 oc_path_feed_t::amount_t{64, oc_path_feed_t::byte_bound}, consumer);
    ASSERT_TRUE(wait_until([&] { return in_many.load(); }));
    ending = true;
    feed.reset();
    EXPECT_FALSE(reached_after);
}

} // namespace
