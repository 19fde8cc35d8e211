// The INI rewrite under faults: a writer killed at random points of its
// rewrites, and a file system that fills up while the new file is written.
// Either way the administrator's file is the old one or the new one, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <boost/system/system_error.hpp>

#include "common/lex_map.h"
#include "common/regular_file.h"
#include "tests/config/temp_dir.h"
#include "vadodor/config/ini_file_io.h"
#include "vadodor/config/ini_store.h"

namespace fs = boost::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path.string(), std::ios::binary) << text;
}

// A configuration of about `bytes` bytes whose first option is [Root] Counter.
std::string large_ini(char counter, std::size_t bytes)
{
    std::string text = "[Root]\nCounter = " + std::string(1, counter) + "\n";
    for (int section = 0; text.size() < bytes; ++section) {
        text += "\n; padding section " + std::to_string(section) + "\n[Padding" + std::to_string(section) + "]\n";
        for (int option = 0; option < 16; ++option)
            text += "Option" + std::to_string(option) + " = value of some length to fill the file\n";
    }
    return text;
}

// The ini_rewriter helper on a file, with the pipe of its progress lines.
class rewriter_t {
public:
    explicit rewriter_t(const fs::path& path)
    {
        int lines[2];
        if (::pipe(lines) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(lines[1], STDOUT_FILENO);
            ::execl(ORVEX_INI_REWRITER, ORVEX_INI_REWRITER, path.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(lines[1]);
        lines_ = ::fdopen(lines[0], "r");
    }
    ~rewriter_t()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::fclose(lines_);
    }
    rewriter_t(const rewriter_t&) = delete;
    rewriter_t& operator=(const rewriter_t&) = delete;

    // The next progress line without its line feed; empty at the end.
    std::string next_line()
    {
        char line[16] = {};
        if (!std::fgets(line, sizeof line, lines_))
            return {};
        return std::string(line, std::strcspn(line, "\n"));
    }

    // Kills the helper; true when the kill ended it (it was still rewriting).
    bool kill()
    {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    std::FILE* lines_ = nullptr;
};

TEST(IniRewriteFault, SigkillDuringRewritesLeavesTheOldOrTheNewFileWhole)
{
    boost_temp_dir_t dir;
    const fs::path path = dir / "orvex.ini";
    const std::string with_a = large_ini('A', 2 << 20);
    std::string with_b = with_a;
    with_b[std::strlen("[Root]\nCounter = ")] = 'B';
    write_file(path, with_a);

    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 20; ++round) {
        rewriter_t rewriter(path);
        ASSERT_EQ(rewriter.next_line(), "ready");
        // Kill at a random point of the following saves: within two save times.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(rewriter.next_line(), "saved");
        const auto save_time = std::chrono::steady_clock::now() - start;
        std::uniform_int_distribution<long> delay(0, 2 * save_time.count());
        std::this_thread::sleep_for(std::chrono::steady_clock::duration(delay(random)));
        ASSERT_TRUE(rewriter.kill()) << "the rewriter ended on its own";
        const std::string text = cf_read_regular_file(path);
        ASSERT_TRUE(text == with_a || text == with_b)
            << "round " << round << ": a file of " << text.size() << " bytes is neither version";
    }
}

// A tmpfs of `bytes` mounted on a folder for one test (mounting needs root).
class small_tmpfs_t {
public:
    small_tmpfs_t(const fs::path& where, std::size_t bytes) : where_(where)
    {
        fs::create_directories(where_);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~small_tmpfs_t()
    {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    small_tmpfs_t(const small_tmpfs_t&) = delete;
    small_tmpfs_t& operator=(const small_tmpfs_t&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string error_;
};

// Fills the file system of `path` to the last byte.
void fill_up(const fs::path& path)
{
    std::ofstream filler(path.string(), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()))
        ;
}

TEST(IniRewriteFault, FullFileSystemFailsTheChangeAndKeepsTheOldFile)
{
    boost_temp_dir_t dir;
    small_tmpfs_t tmpfs(dir / "mnt", 1 << 20);
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << tmpfs.error();
    const fs::path path = dir / "mnt" / "orvex.ini";
    const std::string original = large_ini('A', 256 << 10);
    write_file(path, original);
    cf_ini_store_t store;
    store.load(path);
    const cf_lex_map_t loaded = store.to_lex_map();
    fill_up(dir / "mnt" / "filler");

    cf_lex_map_t patch;
    patch.get("Root").make_map().get("Counter").make_list() = {"B"};
    try {
        store.save_changes(patch);
        ADD_FAILURE() << "the save succeeded on a full file system";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::system::error_code(ENOSPC, boost::system::system_category()))
            << error.what();
    }
    EXPECT_EQ(cf_read_regular_file(path), original);
    EXPECT_EQ(store.to_lex_map(), loaded);
    // The failed temporary file is gone: only the configuration and the filler remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mnt"), fs::directory_iterator()), 2);

    // With room again the same change is saved.
    fs::remove(dir / "mnt" / "filler");
    store.save_changes(patch);
    EXPECT_EQ(store.to_lex_map().find("Root")->map()->find("Counter")->list()->front(), "B");
    EXPECT_NE(cf_read_regular_file(path), original);
}

} // namespace
