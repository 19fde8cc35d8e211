// The INI store against real files: loading, reloading a broken file, atomic
// rewrites that touch only the changed lines, and changes that fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "common/error.h"
#include "common/lex_map.h"
#include "common/replace_file.h"
#include "config_test_util.h"
#include "tests/common/log_capture.h"
#include "temp_dir.h"
#include "vadodor/config/ini_store.h"

namespace fs = boost::filesystem;

namespace {

// The text starts and ends with comments, and an empty line ends the Root block.
const std::string original_text = "; the suite's configuration\n"
                                  "[Root]\n"
                                  "LogLevel = Info\n"
                                  "\n"
                                  "[FileCheck]\n"
                                  "IdleTimeLimit = 1m\n"
                                  "# trailing comment\n";

// Binary mode keeps CR and NUL bytes, so the comparisons are byte for byte.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(path.string(), std::ios::binary) << text;
}

// The name of a temporary file that a save of `target` makes beside it; the
// file itself is gone again.
std::string temporary_name(const fs::path& target)
{
    // Only the file name is kept, for comparison with entries in the directory.
    return fs::path(cf_replacement_file_t(target).path()).filename().string();
}

// Streaming a path writes it in quotes, the form the store's log lines use.
std::string quoted(const fs::path& path)
{
    std::ostringstream text;
    text << path;
    return text.str();
}

cf_lex_map_t log_level_patch(const char* level)
{
    cf_lex_map_t patch;
    patch.get("Root").make_map().get("LogLevel").make_list() = {level};
    return patch;
}

class IniStoreTest : public testing::Test {
protected:
    // Each test starts with original_text on disk and an unloaded store.
    IniStoreTest() { write_file(path_, original_text); }

    boost_temp_dir_t dir_;
    // Declared after dir_, so dir_ is already built when this initializer runs.
    fs::path path_ = dir_ / "orvex.ini";
    cf_ini_store_t store_;
};

TEST_F(IniStoreTest, LoadLogsThePathAndSize)
{
    log_capture_t log;
    // Cleared so that the comparison holds only what load logs.
    log.lines().clear();
    store_.load(path_);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Debug: Using config: " + quoted(path_) + " ("
                                                    + std::to_string(original_text.size()) + " bytes)"});
    EXPECT_EQ(store_.to_lex_map(), ini_tree(original_text));
    // "file_check" finds [FileCheck], and the body keeps its trailing comment.
    EXPECT_EQ(store_.section_text("file_check"), "IdleTimeLimit = 1m\n# trailing comment\n");
    EXPECT_EQ(store_.section_text("ClamD"), "");
}

TEST_F(IniStoreTest, MissingFileFailsWithBadConfig)
{
    log_capture_t log;
    try {
        store_.load(dir_ / "absent.ini");
        ADD_FAILURE();
    } catch (ox::ErrorCode code) {
        EXPECT_EQ(code, ox::EC_BAD_CONFIG);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind(..., 0) == 0 tests only the prefix, because the rest of the message depends on the
    // system error.
    EXPECT_EQ(log.lines()[0].rfind("Error: IniStore: Cannot load config: open: ", 0), 0u) << log.lines()[0];
    EXPECT_TRUE(store_.to_lex_map().empty());
    // Without a loaded file, an empty patch still succeeds, but a real change or begin_change
    // throws.
    EXPECT_NO_THROW(store_.save_changes(cf_lex_map_t()));
    EXPECT_THROW(store_.save_changes(log_level_patch("Debug")), std::runtime_error);
    EXPECT_THROW(store_.begin_change(), std::runtime_error);
}

TEST_F(IniStoreTest, BrokenReloadKeepsTheDocumentAndRefusesToOverwriteTheEdit)
{
    store_.load(path_);
    const std::string broken = "[Root\nLogLevel = Debug\n";
    write_file(path_, broken);
    log_capture_t log;
    // A reload that fails to parse returns false and keeps the document read before.
    EXPECT_FALSE(store_.reload());
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(),
                        "Warning: IniStore: Cannot reload config: ini-file syntax error"),
              log.lines().end());
    EXPECT_EQ(store_.to_lex_map(), ini_tree(original_text));

    // The file on disk no longer matches what was read, so the save is refused and the broken text
    // is not overwritten.
    EXPECT_ANY_THROW(store_.save_changes(log_level_patch("Debug")));
    EXPECT_EQ(log.lines().back(),
              "Error: IniFile: " + quoted(path_) + ": the file changed on disk since it was read");
    EXPECT_EQ(read_file(path_), broken);
    // The refused change left no trace in the document either.
    EXPECT_EQ(store_.to_lex_map(), ini_tree(original_text));
}

TEST_F(IniStoreTest, ChangeRewritesOnlyTheChangedLineKeepingModeAndLink)
{
    ::chmod(path_.c_str(), 0640);
    // An owner other than the daemon's own (the tests run as root).
    const bool can_chown = ::chown(path_.c_str(), 1234, 1235) == 0;
    // Loading through a symlink checks that a save writes through to the target and leaves the
    // link in place.
    fs::create_symlink(path_, dir_ / "link.ini");
    store_.load(dir_ / "link.ini");
    store_.save_changes(log_level_patch("Debug"));

    std::string expected = original_text;
    // 15 is the length of "LogLevel = Info".
    expected.replace(expected.find("LogLevel = Info"), 15, "LogLevel = Debug");
    // Every byte but those of the changed line is as it was.
    EXPECT_EQ(read_file(path_), expected);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // The permission bits survive a save that goes through a replacement file.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (can_chown) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 1235u);
    }
    // Only the file and the link remain, so the save left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);

    // A second change after the first is written over the store's own file.
    store_.save_changes(log_level_patch("Error"));
    // The document kept after a second save matches the file that save wrote.
    EXPECT_EQ(store_.to_lex_map(), ini_tree(read_file(path_)));
}

TEST_F(IniStoreTest, DeletedFileIsNotRecreatedAndTheChangeLeavesNoTrace)
{
    store_.load(path_);
    fs::remove(path_);
    EXPECT_ANY_THROW(store_.save_changes(log_level_patch("Debug")));
    // A save never recreates a file that was deleted after loading.
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_EQ(store_.to_lex_map(), ini_tree(original_text));
}

TEST_F(IniStoreTest, SectionChangeCommitsOrRollsBack)
{
    store_.load(path_);
    store_.begin_change();
    store_.set_section("FileCheck", "IdleTimeLimit = 2m\n");
    // rollback drops the staged body, and nothing reaches the file.
    store_.rollback();
    EXPECT_EQ(store_.section_text("FileCheck"), "IdleTimeLimit = 1m\n# trailing comment\n");
    EXPECT_EQ(read_file(path_), original_text);

    store_.begin_change();
    // A body holding a header is refused, but the change stays open, so the next set_section and
    // commit still work.
    EXPECT_THROW(store_.set_section("FileCheck", "[Root]\n"), std::runtime_error);
    store_.set_section("FileCheck", "IdleTimeLimit = 2m\n");
    store_.commit();
    const std::string written = read_file(path_);
    // Everything before [FileCheck] is written back unchanged.
    EXPECT_EQ(written.substr(0, written.find("[FileCheck]")),
              original_text.substr(0, original_text.find("[FileCheck]")));
    EXPECT_EQ(store_.section_text("FileCheck"), "IdleTimeLimit = 2m\n");
}

// A FIFO would block the daemon in open() until somebody writes to it; a
// device would be read as an empty file, every option at its default.
TEST_F(IniStoreTest, OnlyARegularFileIsReadAndAFailedReloadKeepsTheDocument)
{
    store_.load(path_);
    const fs::path fifo = dir_ / "fifo.ini";
    // A FIFO and a link to a device: neither is a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero.ini");
    for (const fs::path& other : {fifo, dir_ / "zero.ini"}) {
        SCOPED_TRACE(other.string());
        fs::remove(path_);
        // The config path is replaced by a symlink to the non-regular file on each pass.
        fs::create_symlink(other, path_);
        // Runs reload on another thread so that a blocking open cannot hang the test. The wait is
        // limited to 30 seconds.
        auto reloaded = std::async(std::launch::async, [&] { return store_.reload(); });
        if (reloaded.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // Lets a reader blocked in open() go before failing.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
            // Waits for the released thread so the future is not destroyed while reload still
            // runs.
            reloaded.wait();
            FAIL() << "the reload blocked";
        }
        EXPECT_FALSE(reloaded.get());
        EXPECT_EQ(store_.to_lex_map(), ini_tree(original_text));
        // The save is refused because the file is not the one that was read.
        EXPECT_ANY_THROW(store_.save_changes(log_level_patch("Debug")));
    }
    cf_ini_store_t fresh;
    // A store that never loaded a file fails the load outright.
    EXPECT_THROW(fresh.load(path_), ox::ErrorCode);
}

TEST_F(IniStoreTest, EmptyFileLoadsWithAWarning)
{
    write_file(path_, "");
    log_capture_t log;
    store_.load(path_);
    EXPECT_TRUE(store_.to_lex_map().empty());
    // Loading an empty file succeeds and logs this warning instead of raising an error.
    EXPECT_NE(std::find(log.lines().begin(), log.lines().end(),
                        "Warning: IniStore: " + quoted(path_) + " is empty: every option takes its default"),
              log.lines().end());
}

// A daemon killed during a save leaves its temporary file: the next start
// removes it, and nothing that only looks like one.
TEST_F(IniStoreTest, LoadRemovesOnlyTheTemporaryFilesOfKilledSaves)
{
    // Two replacement files are written and closed but never committed, as a killed save would
    // leave them.
    std::vector<std::unique_ptr<cf_replacement_file_t>> left;
    for (int made = 0; made < 2; ++made) {
        left.push_back(std::make_unique<cf_replacement_file_t>(path_));
        write_file(left.back()->path(), "[Root]\n");
        left.back()->close();
    }
    // Named as the daemon's temporary files were once, or for another file.
    const std::vector<std::string> kept{".orvex.ini.a1B2c3", ".orvex.ini.ZZZZZZ", ".orvex.ini.a1B2c",
                                        ".orvex.ini.a1B2c34", ".orvex.ini.a1-2c3",  ".other.ini.a1B2c3",
                                        "orvex.ini.a1B2c3",   temporary_name(dir_ / "other.ini")};
    // Look-alike names that load must keep.
    for (const auto& name : kept)
        write_file(dir_ / name, "[Root]\n");
    // Names made the same way a save makes its temporary files. They are used for a directory, a
    // symlink, a FIFO and an empty file.
    const std::string directory = temporary_name(path_), link = temporary_name(path_), fifo = temporary_name(path_),
                      other = temporary_name(path_);
    fs::create_directory(dir_ / directory);
    fs::create_symlink(path_, dir_ / link);
    ASSERT_EQ(::mkfifo((dir_ / fifo).c_str(), 0600), 0);
    write_file(dir_ / other, "");
    // If the chown succeeds, the file has another owner and must be kept. Otherwise it is an empty
    // regular file like the left ones, and load removes it.
    const bool foreign = ::chown((dir_ / other).c_str(), 1234, 1234) == 0;

    log_capture_t log;
    store_.load(path_);
    for (const auto& temporary : left) {
        EXPECT_FALSE(fs::exists(temporary->path())) << temporary->path();
        EXPECT_NE(std::find(log.lines().begin(), log.lines().end(),
                            "Notice: IniFile: removed " + quoted(fs::path(temporary->path())) + ", left by an unfinished save"),
                  log.lines().end());
    }
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir_ / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir_ / directory));
    EXPECT_TRUE(fs::is_symlink(dir_ / link));
    EXPECT_TRUE(fs::exists(dir_ / fifo));
    EXPECT_EQ(fs::exists(dir_ / other), foreign);
    // The cleanup at load leaves the config file itself untouched.
    EXPECT_EQ(read_file(path_), original_text);
}

} // namespace
