// orvex-ctl update through the real orvex-vadodor, with the stand-in as the
// Update component: an attempt followed to its end, its backup rolled back,
// a stop, and an interrupted follow-up.
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cf_backup.pb.h"
#include "common/replace_file.h"
#include "common/time_text.h"
#include "update.pb.h"
#include "e2e_daemon.h"

namespace {

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;

class e2e_update : public e2e_daemon_test {
protected:
    e2e_update()
    {
        fs::create_symlink(ORVEX_STANDIN_EXE, dir_.path() / "Update");
        write(list_, "old list");
        std::string ini = read_file(ini_);
        ini.insert(ini.find("[ScanEngine]"), "VirusBaseDir = " + path("bases") + "\nVersionDir = " + path("version") +
                                                 "\nWcbDir = " + path("wcb") + "\nCoreEnginePath = " + path("engine") +
                                                 "\n\n");
        write(ini_, ini + "\n[Update]\nExePath = " + path("Update") + "\nBaseVlsPath = " + list_.string() +
                        "\nBackupDir = " + path("backup") + "\nMaxBackups = 1\nUpdateInterval = 0\n");
    }

    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    std::map<std::string, std::string> both_sockets() const
    {
        auto sockets = env();
        sockets["ORV_ADMIN_SOCKET"] = path("admin");
        return sockets;
    }

    fs::path list_ = dir_.path() / "vls/update.vls";
};

TEST_F(e2e_update, an_update_is_followed_to_its_end_and_rolled_back_byte_for_byte)
{
    start_daemon("context;sleep:1000;check;download:base.avc;place:" + list_.string() + "=new list;install;exit:0");
    tool_result_t result = run_tool({"update"}, env());
    ASSERT_EQ(result.status, 0) << result.err << read_file(log_);
    EXPECT_THAT(result.out, testing::StartsWith("Update request accepted\n"));
    EXPECT_THAT(result.out, EndsWith("Checking...\nDownloading base.avc\nInstalling...\nAll files are up to date\n"));
    EXPECT_EQ(read_file(list_), "new list");
    struct stat status {};
    ASSERT_EQ(::stat(list_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);

    // The backup's index is the daemon's own record, readable with the schema alone.
    const program_result_t decoded =
        run_program({"protoc", "--decode=cf.Backup", "-I", std::string(ORVEX_SOURCE_DIR) + "/schemas", "cf_backup.proto"},
                    {}, read_file(dir_.path() / "backup/000001/backup.info"));
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_THAT(decoded.out, HasSubstr("original_path: \"" + list_.string() + "\""));
    EXPECT_THAT(decoded.out, HasSubstr("backup_location: \"base/update.vls\""));

    cf::Backup index;
    ASSERT_TRUE(index.ParseFromString(read_file(dir_.path() / "backup/000001/backup.info")));
    result = run_tool({"update", "--Rollback", "--Stop"}, both_sockets());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "All updatable files restored as " + cf_time_text(index.timestamp()) + "\n");
    EXPECT_EQ(read_file(list_), "old list");

    result = run_tool({"update", "--Rollback", "--Stop"}, both_sockets());
    EXPECT_EQ(result.status, ox::EC_NO_SUCH_ENTRY);
    EXPECT_THAT(result.err, HasSubstr("No backup found"));
    ::kill(daemon_->pid(), SIGTERM);
    EXPECT_EQ(daemon_->status(), 0);
}

TEST_F(e2e_update, a_stop_an_interrupted_follow_up_and_an_attempt_with_nothing_to_do)
{
    // The first attempt runs until it is stopped; the next one finds nothing.
    start_daemon("context;once:" + path("first-attempt") + ";sleep:600000;install;exit:0");
    tool_result_t result = run_tool({"update", "--Stop"}, env());
    EXPECT_EQ(result.status, ox::EC_NOT_READY);
    EXPECT_THAT(result.out + result.err, HasSubstr("No running update"));

    {
        tool_process_t follower({"update"}, env());
        // The first attempt is stopped only once it has left its mark, so
        // that the next one is not taken for the first.
        ASSERT_TRUE(wait_until([&] {
            return follower.out().find("Update request accepted\n") != std::string::npos &&
                   fs::exists(path("first-attempt"));
        }));
        ::kill(follower.pid(), SIGINT);
        const program_result_t ended = follower.wait();
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_THAT(ended.out, EndsWith("Terminating, update will be continued in background\n"));
    }
    result = run_tool({"update", "--Stop"}, env());
    EXPECT_EQ(result.status, 0) << result.err;

    // The stopped attempt's end is recorded before the next one may start.
    ASSERT_TRUE(wait_until([&] { return read_file(log_).find("Update-") != std::string::npos &&
                                        read_file(log_).find("Terminated 107") != std::string::npos; }));
    result = run_tool({"update"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, EndsWith("Nothing to update\n"));
    ::kill(daemon_->pid(), SIGTERM);
    EXPECT_EQ(daemon_->status(), 0);
}

// An Update process that ends with status 0 right after its context,
// without asking for an installation, delivered nothing: the waiting tool
// ends with the attempt's failure instead of waiting for ever.
TEST_F(e2e_update, an_attempt_that_ends_without_installing_fails_the_waiting_tool)
{
    start_daemon("context;exit:0");
    tool_process_t follower({"update"}, env());
    const program_result_t ended = follower.wait(std::chrono::seconds(10));
    EXPECT_EQ(ended.status, ox::EC_UNEXPECTED_ERROR) << ended.out << ended.err << read_file(log_);
    EXPECT_THAT(ended.out, testing::StartsWith("Update request accepted\n"));
    EXPECT_THAT(ended.err, HasSubstr("Unexpected error"));
    ::kill(daemon_->pid(), SIGTERM);
    EXPECT_EQ(daemon_->status(), 0);
}

// A start removes the temporary files that an unfinished installation or
// save left, at any depth below a product directory, in a backup and beside
// the INI file and the state files, and leaves the root files that are only
// named alike, and a temporary name of a file the daemon never replaces.
TEST_F(e2e_update, a_start_removes_its_own_leftovers_and_no_look_alike)
{
    fs::create_directories(dir_.path() / "bases/sub/deeper");
    // A finished backup, which the start keeps.
    fs::create_directories(dir_.path() / "backup/000001");
    cf::Backup index;
    index.set_timestamp(1);
    write(dir_.path() / "backup/000001/backup.info", index.SerializeAsString());
    std::vector<std::unique_ptr<cf_replacement_file_t>> left;
    for (const fs::path& target :
         {dir_.path() / "bases/base.avc", dir_.path() / "bases/sub/z.avc", dir_.path() / "bases/sub/deeper/y.avc",
          list_, ini_, dir_.path() / "update.st", dir_.path() / "hq_store.cfg",
          dir_.path() / "backup/000001/backup.info"}) {
        left.push_back(std::make_unique<cf_replacement_file_t>(target.string()));
        left.back()->close();
    }
    const std::vector<fs::path> look_alikes = {dir_.path() / "bases/.db.sqlite", dir_.path() / "bases/.x.abcdef",
                                               dir_.path() / "bases/sub/.z.avc.Cd34Ef",
                                               dir_.path() / ".vadodor.ini.a1B2c3",
                                               dir_.path() / ".notes.txt.orvex-tmp.Qw12Er"};
    for (const fs::path& file : look_alikes)
        write(file, "kept");
    start_daemon("context");
    ASSERT_TRUE(wait_until([&] { return read_file(log_).find("Supervisor: using runlist") != std::string::npos; }));
    for (const auto& temporary : left)
        EXPECT_FALSE(fs::exists(temporary->path())) << temporary->path() << read_file(log_);
    for (const fs::path& file : look_alikes)
        EXPECT_EQ(read_file(file), "kept") << file;
    EXPECT_TRUE(fs::exists(dir_.path() / "backup/000001/backup.info"));
    ::kill(daemon_->pid(), SIGTERM);
    EXPECT_EQ(daemon_->status(), 0);
}

// The daemon killed at random points of an installation: after a restart the
// product holds the old files or the new ones, never a mix, the state file
// reads whole, and what was installed rolls back.
TEST_F(e2e_update, a_daemon_killed_during_an_installation_restarts_with_one_whole_set)
{
    constexpr int files = 60;
    std::map<std::string, std::string> old_set, new_set;
    std::string script = "context";
    for (int i = 0; i < files; ++i) {
        const std::string name = path("bases/f" + std::to_string(i) + ".avc");
        write(name, "old " + std::to_string(i));
        old_set[name] = "old " + std::to_string(i);
        new_set[name] = "new " + std::to_string(i);
        script += ";place:" + name + "=new " + std::to_string(i);
    }
    script += ";install;exit:0";
    old_set[list_.string()] = new_set[list_.string()] = "old list";
    auto product = [&] {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::directory_iterator(dir_.path() / "bases"))
            found[entry.path().string()] = read_file(entry.path());
        found[list_.string()] = read_file(list_);
        return found;
    };
    auto events = [&](std::size_t from) {
        const std::string log = read_file(log_).substr(from);
        return count(log, "Backup: saved ") + count(log, "Update: placed ");
    };

    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::size_t from = read_file(log_).size();
        start_daemon(script);
        tool_process_t follower({"update"}, env());
        const std::size_t point = std::uniform_int_distribution<std::size_t>(0, 2 * files)(random);
        ASSERT_TRUE(wait_until([&] { return events(from) >= point || follower.ended(); })) << read_file(log_);
        ::kill(daemon_->pid(), SIGKILL);
        daemon_->wait();
        follower.wait();

        for (const char* socket : {"public", "admin"})
            fs::remove(dir_.path() / socket);
        const std::size_t restarted = read_file(log_).size();
        start_daemon("context");
        // The files are put back before the run list starts.
        ASSERT_TRUE(wait_until([&] { return read_file(log_).find("Supervisor: using runlist", restarted) != std::string::npos; }));
        const auto after = product();
        ASSERT_TRUE(after == old_set || after == new_set) << read_file(log_);
        ox::UpdateInfo state;
        if (fs::exists(dir_.path() / "update.st")) {
            EXPECT_TRUE(state.ParseFromString(read_file(dir_.path() / "update.st")));
        }
        const tool_result_t rollback = run_tool({"update", "--Rollback"}, both_sockets());
        EXPECT_EQ(rollback.status, after == new_set ? 0 : ox::EC_NO_SUCH_ENTRY) << rollback.err;
        EXPECT_EQ(product(), old_set);
        ::kill(daemon_->pid(), SIGTERM);
        EXPECT_EQ(daemon_->status(), 0);
    }
}

} // namespace
