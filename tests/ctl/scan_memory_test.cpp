// Every command that walks local paths, run over a tree that a user may fill
// with as many files of paths as long as they like: what the tool holds for
// the files it has not finished stays bounded, however many there are.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "standin_se_clients.h"
#include "suite_fixture.h"
#include "tests/support/read_file.h"
#include "tool_process.h"

namespace {

using testing::HasSubstr;

class scan_memory_test : public suite_fixture {
protected:
    void SetUp() override
    {
        suite_fixture::SetUp();
        engine_ = std::make_unique<standin_se_clients_t>(dir_ + "/se");
        suite_->fcheck.record_paths = false;
    }

    void TearDown() override
    {
        engine_.reset();
        // Deeper than std::filesystem can remove.
        ASSERT_EQ(std::system(("rm -rf " + dir_ + "/deep").c_str()), 0);
        suite_fixture::TearDown();
    }

    // `levels` directories of 255-byte names, one in the other under "deep",
    // with `files` empty files in the deepest and, with `links`, a directory
    // "links" beside them holding a symbolic link "../<n>" to each. Made by
    // descriptors: the path is too long to name. Returns the deepest
    // directory's path.
    std::string make_deep_tree(int levels, int files, bool links = false)
    {
        const std::string name(255, 'n');
        std::string path = dir_ + "/deep";
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
        int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < levels && dir >= 0; ++i) {
            EXPECT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
            const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = next;
            path += "/" + name;
        }
        EXPECT_GE(dir, 0);
        EXPECT_TRUE(!links || ::mkdirat(dir, "links", 0755) == 0);
        const int linking = links ? ::openat(dir, "links", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        for (int i = 0; i < files; ++i) {
            const std::string file = std::to_string(i);
            const int fd = ::openat(dir, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            EXPECT_GE(fd, 0);
            ::close(fd);
            // A target this short is kept in the link's inode, which costs the
            // file system no block of its own to make and remove.
            EXPECT_TRUE(!links || ::symlinkat(("../" + file).c_str(), linking, file.c_str()) == 0);
        }
        if (linking >= 0)
            ::close(linking);
        ::close(dir);
        return path;
    }

    // The tool's peak resident memory in KiB for `args`, as GNU time measures
    // it. Only the end of the output is kept: every report line names a
    // path as long as the tree is deep.
    long peak_kib(const std::vector<std::string>& args, tool_result_t& result)
    {
        std::map<std::string, std::string> environment = env();
        // The sanitizer's quarantine of freed memory would hide what is live.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        environment["ASAN_OPTIONS"] =
            sanitizer ? std::string(sanitizer) + ":quarantine_size_mb=8" : "quarantine_size_mb=8";
        const std::string report = dir_ + "/peak";
        result = tool_process_t(args, environment, "",
                                {"bash", "-c", "set -o pipefail; \"$@\" 2>&1 | tail -c 2000", "bash", "time", "-f",
                                 "%M", "-o", report})
                     .wait();
        return std::stol(read_file(report));
    }

    std::unique_ptr<standin_se_clients_t> engine_;
};

TEST_F(scan_memory_test, many_files_of_long_paths_cost_no_more_than_the_bound)
{
    // One command of each way of holding the walk's files (checkmail reads
    // them through the same queue as netscan).
    const struct {
        std::vector<std::string> command;
        // The end of the output on the deep tree, when there is any.
        std::string summary;
    } cases[] = {
        {{"netscan"}, "Scanned objects: 100, scan errors: 0,"},
        {{"flowscan"}, ""},
        {{"proxyscan"}, "Scanned objects: 100,"},
        {{"rawscan", "--ScanEngine", dir_ + "/se"}, " - "},
    };
    // 100 paths of 512 KiB each: 50 MiB for a tool that holds every file it
    // has not finished, 32 MiB for one that holds 64 of them, before any copy,
    // both above the 26 MiB allowed; what a bound in bytes lets the tool hold
    // stays below 20 MiB.
    const std::string tree = dir_ + "/deep";
    make_deep_tree(2000, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front());
        std::vector<std::string> args = c.command;
        args.push_back(tree_);
        tool_result_t small;
        const long baseline_kib = peak_kib(args, small);
        ASSERT_EQ(small.status, 0) << small.out;

        args.back() = tree;
        tool_result_t deep;
        const long peak = peak_kib(args, deep);
        EXPECT_EQ(deep.status, 0) << deep.out.substr(0, 300);
        EXPECT_THAT(deep.out, HasSubstr(c.summary));
        EXPECT_LT(peak - baseline_kib, 26 << 10) << "KiB above the baseline of " << baseline_kib << " KiB";
    }
    // The file checker keeps the flow's paths empty: their number shows that
    // each was handed on, those of the small tree and of the deep one.
    int flow_paths = 0;
    for (const fc::ClientMessage& request : suite_->fcheck.requests())
        flow_paths += request.flow_path_size();
    EXPECT_EQ(flow_paths, 2 + 100);
}

// Links that a user may make as many of as they like, each to a file of a path
// near the longest there is: what the walk keeps to hand each target on once
// is as small for each of them as for a short one.
TEST_F(scan_memory_test, many_links_cost_no_more_than_a_few_bytes_each)
{
    const int links = 20000;
    // Within PATH_MAX with the longest temporary directory of a test.
    const int levels = 14;
    const std::string linking = make_deep_tree(levels, links, true) + "/links";

    tool_result_t small;
    const long baseline_kib = peak_kib({"flowscan", tree_}, small);
    ASSERT_EQ(small.status, 0) << small.out;
    tool_result_t linked;
    const long peak = peak_kib({"flowscan", linking}, linked);
    EXPECT_EQ(linked.status, 0) << linked.out.substr(0, 300);
    // Whole paths would take some 80 MiB.
    EXPECT_LT(peak - baseline_kib, 24 << 10) << "KiB above the baseline of " << baseline_kib << " KiB";
    int flow_paths = 0;
    for (const fc::ClientMessage& request : suite_->fcheck.requests())
        flow_paths += request.flow_path_size();
    EXPECT_EQ(flow_paths, 2 + links);
}

} // namespace
