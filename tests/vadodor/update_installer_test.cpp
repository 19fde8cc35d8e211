// Installing update files with a backup, and rolling the backup back.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>

#include "cf_backup.pb.h"
#include "common/descriptor.h"
#include "common/error.h"
#include "common/regular_file.h"
#include "common/replace_file.h"
#include "daemon_test_util.h"
#include "root_config.pb.h"
#include "update_config.pb.h"
#include "vadodor/backup_store.h"
#include "vadodor/update_installer.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The name of a temporary file that a replacement of `target` makes beside
// it; the file itself is gone again.
std::string temporary_name(const fs::path& target)
{
    return fs::path(cf_replacement_file_t(target.string()).path()).filename().string();
}

ox::ErrorCode code_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return cf_proto_code_of(&error);
    }
    return ox::EC_OK;
}

// Keeps, each time a placement is logged, the status that the watched path
// has at that moment: what a local user could run or open the instant the
// file reached the product.
class placement_watch_t : public log_capture_t {
public:
    explicit placement_watch_t(std::string watched) : watched_(std::move(watched)) {}

    void write(level_t level, const std::string& text) override
    {
        log_capture_t::write(level, text);
        struct stat status {};
        if (text.starts_with("Update: placed ") && ::lstat(watched_.c_str(), &status) == 0)
            seen.push_back(status);
    }

    std::vector<struct stat> seen;

private:
    std::string watched_;
};

class update_installer_test : public ::testing::Test {
protected:
    update_installer_test()
    {
        root_.set_virus_base_dir(path("bases"));
        root_.set_core_engine_path(path("engine/orvex.so"));
        root_.set_wcb_dir(path("wcb"));
        update_.set_base_vls_path(path("vls/update.vls"));
        update_.set_update_dir(path("work"));
        update_.set_backup_dir(path("backup"));
        update_.set_max_backups(3);
        write(dir_ / "bases/a.avc", "old a");
        write(dir_ / "bases/b.avc", "old b");
        write(dir_ / "engine/orvex.so", "old engine");
        write(dir_ / "vls/update.vls", "old list");
        fs::create_directories(dir_ / "work");
        fs::create_directories(dir_ / "wcb");
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    cf_update_installer_t installer() const { return cf_update_installer_t(cf_update_layout_t(root_, update_)); }

    // A file the update component prepared in its directory, to go to `destination`.
    ox::InstallItem* stage(ox::InstallRequest& request, const std::string& destination, const std::string& content)
    {
        const std::string source = path("work/" + std::to_string(request.to_place_size()) + ".new");
        write(source, content);
        ox::InstallItem* item = request.add_to_place();
        item->set_source(source);
        item->set_destination(path(destination));
        return item;
    }

    // Every file below the temporary directory but the backups, with its content.
    std::map<std::string, std::string> product() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
            if (entry.is_regular_file() && !entry.path().string().starts_with(path("backup"))
                && !entry.path().string().starts_with(path("work")))
                files[fs::relative(entry.path(), dir_.path()).string()] = read_file(entry.path());
        return files;
    }

    // A work folder on another file system than the test's own, whichever
    // TMPDIR names; the test removes it.
    fs::path work_on_another_file_system() const
    {
        struct stat own {};
        ::stat(dir_.path().c_str(), &own);
        for (const char* candidate : {"/dev/shm", "/var/tmp", "/run"}) {
            struct stat status {};
            if (::stat(candidate, &status) == 0 && status.st_dev != own.st_dev)
                return candidate / fs::path(dir_.path().filename().string() + "-work");
        }
        throw std::runtime_error("no other file system to take a source from");
    }

    std::shared_ptr<log_capture_t> log_ = log_capture_t::install();
    temp_dir_t dir_{"installer-"};
    ox::RootConfig root_;
    ox::UpdateConfig update_;
};

TEST_F(update_installer_test, an_installation_is_backed_up_and_rolled_back_byte_for_byte)
{
    const auto before = product();
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    stage(request, "bases/c.avc", "new c");
    request.add_to_remove(path("bases/b.avc"));
    installer().install(request);

    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "new a");
    EXPECT_EQ(read_file(dir_ / "bases/c.avc"), "new c");
    EXPECT_FALSE(fs::exists(dir_ / "bases/b.avc"));
    EXPECT_FALSE(fs::exists(dir_ / "work/0.new"));
    struct stat status {};
    ASSERT_EQ(::stat(path("bases/c.avc").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0444u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_TRUE(log_->contains("Notice: Backup: saved \"" + path("bases/a.avc") + "\" to \"base/a.avc\""));
    EXPECT_TRUE(log_->contains("Notice: Update: placed \"" + path("bases/c.avc") + "\""));

    // The index lists every product file as it was, in path order; only the
    // replaced and removed ones were saved.
    ASSERT_TRUE(fs::exists(dir_ / "backup/000001/base/a.avc"));
    EXPECT_FALSE(fs::exists(dir_ / "backup/000001/unfinished"));
    cf::Backup index;
    ASSERT_TRUE(index.ParseFromString(read_file(dir_ / "backup/000001/backup.info")));
    ASSERT_EQ(index.entry_size(), 4);
    EXPECT_EQ(index.entry(0).original_path(), path("bases/a.avc"));
    EXPECT_EQ(index.entry(0).backup_location(), "base/a.avc");
    EXPECT_EQ(index.entry(0).sha256().size(), 32u);
    EXPECT_EQ(index.entry(1).backup_location(), "base/b.avc");
    EXPECT_EQ(index.entry(2).original_path(), path("engine/orvex.so"));
    EXPECT_EQ(index.entry(2).category(), cf::CORE_ENGINE);
    EXPECT_FALSE(index.entry(2).has_backup_location());
    EXPECT_EQ(index.entry(3).category(), cf::BASE_VLS);
    EXPECT_NEAR(static_cast<double>(index.timestamp()), static_cast<double>(std::time(nullptr)), 5.0);

    EXPECT_EQ(installer().rollback(), index.timestamp());
    EXPECT_EQ(product(), before);
    EXPECT_FALSE(fs::exists(dir_ / "backup/000001"));
    EXPECT_TRUE(log_->contains("Notice: Rollback: removed \"" + path("bases/c.avc") + "\""));
    EXPECT_EQ(code_of([&] { installer().rollback(); }), ox::EC_NO_SUCH_ENTRY);
}

TEST_F(update_installer_test, an_oversized_backup_index_is_refused_and_the_product_stays)
{
    write(path("bases/a.avc"), "old a");
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    installer().install(request);
    // The record would read, but a file this large is no index the installer wrote.
    const fs::path index_path = dir_ / "backup/000001/backup.info";
    cf::Backup index;
    ASSERT_TRUE(index.ParseFromString(read_file(index_path)));
    index.mutable_unknown_fields()->AddLengthDelimited(999, std::string(cf_state_file_max_size, 'x'));
    write(index_path, index.SerializeAsString());
    EXPECT_NE(code_of([&] { installer().rollback(); }), ox::EC_OK);
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "new a");
}

TEST_F(update_installer_test, refused_paths_change_nothing)
{
    fs::create_directories(dir_ / "outside");
    write(dir_ / "outside/evil", "evil");
    fs::create_symlink(dir_ / "outside", dir_ / "bases/linked");
    fs::create_symlink(dir_ / "outside/evil", dir_ / "bases/link.avc");
    fs::create_symlink(dir_ / "outside/evil", dir_ / "work/link.new");
    fs::create_hard_link(dir_ / "outside/evil", dir_ / "work/hard.new");
    fs::create_symlink(dir_ / "outside", dir_ / "work/linked");
    fs::create_directories(dir_ / "bases/sub");
    write(dir_ / "work/ok.new", "new");
    // Named as a temporary file beside a product file is: the next start would remove it.
    const std::string temporary_named = "bases/" + temporary_name(dir_ / "bases/c.avc");
    const struct {
        std::string source, destination, remove, log;
    } cases[] = {
        {"work/ok.new", "outside/x", "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/../outside/x", "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/./a.avc", "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/link.avc", "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/linked/x", "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/a.avc", "outside/evil", "Update: Invalid destination: "},
        {"work/ok.new", "bases/a.avc", "bases/link.avc", "Update: Invalid destination: "},
        {"outside/evil", "bases/a.avc", "", "Update: Invalid source: "},
        {"work/../outside/evil", "bases/a.avc", "", "Update: Invalid source: "},
        {"work/link.new", "bases/a.avc", "", "Update: Invalid source: "},
        {"work/linked/evil", "bases/a.avc", "", "Update: Invalid source: "},
        {"work/hard.new", "bases/a.avc", "", "Update: Invalid source: "},
        {"work/ok.new", "bases/sub", "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/a.avc", "bases/sub", "Update: Invalid destination: "},
        {"work/ok.new", temporary_named, "", "Update: Invalid destination: "},
        {"work/ok.new", "bases/a.avc", temporary_named, "Update: Invalid destination: "},
        {"work", "bases/a.avc", "", "Update: Invalid source: "},
        {"work/missing", "bases/a.avc", "", "Update: Invalid source: "},
    };
    const auto before = product();
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.source + " -> " + refused.destination + " - " + refused.remove);
        ox::InstallRequest request;
        ox::InstallItem* item = request.add_to_place();
        item->set_source(path(refused.source));
        item->set_destination(path(refused.destination));
        if (!refused.remove.empty())
            request.add_to_remove(path(refused.remove));
        EXPECT_EQ(code_of([&] { installer().install(request); }), ox::EC_INVALID_ARGUMENT);
        EXPECT_TRUE(log_->contains("Warning: " + refused.log));
        EXPECT_EQ(product(), before);
        EXPECT_TRUE(fs::exists(dir_ / "work/ok.new"));
        EXPECT_FALSE(fs::exists(dir_ / "backup"));
    }
    // A relative source is refused before the destination is looked at.
    ox::InstallRequest request;
    request.add_to_place()->set_source("work/ok.new");
    request.mutable_to_place(0)->set_destination("/etc/passwd");
    EXPECT_EQ(code_of([&] { installer().install(request); }), ox::EC_INVALID_ARGUMENT);
    EXPECT_TRUE(log_->contains("Warning: Update: Path must be absolute: \"work/ok.new\""));
}

TEST_F(update_installer_test, old_backups_beyond_the_limit_are_removed_oldest_first)
{
    for (const char* name : {"000001", "000002", "000003", "000004", "000005", "notes"})
        fs::create_directories(dir_ / "backup" / name);
    update_.set_max_backups(2);
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    installer().install(request);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_ / "backup"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"000005", "000006", "notes"}));
    EXPECT_TRUE(log_->contains("Notice: Backup directory removed \"" + path("backup/000004") + "\""));
    EXPECT_TRUE(log_->contains("Notice: Backup directory created \"" + path("backup/000006") + "\""));
}

TEST_F(update_installer_test, without_backups_nothing_is_saved_and_there_is_nothing_to_roll_back)
{
    update_.set_max_backups(0);
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    request.add_to_remove(path("bases/missing.avc"));
    installer().install(request);
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "new a");
    EXPECT_FALSE(fs::exists(dir_ / "backup"));
    EXPECT_TRUE(log_->contains("Notice: Update: removed \"" + path("bases/missing.avc") + "\""));
    EXPECT_EQ(code_of([&] { installer().rollback(); }), ox::EC_NO_SUCH_ENTRY);
}

TEST_F(update_installer_test, failed_backups_leave_the_product_as_it_was)
{
    const auto before = product();
    {
        // A missing file to remove: the move into the backup finds nothing.
        ox::InstallRequest request;
        stage(request, "bases/a.avc", "new a");
        request.add_to_remove(path("bases/missing.avc"));
        EXPECT_EQ(code_of([&] { installer().install(request); }), ox::EC_BACKUP_FAILED);
    }
    EXPECT_EQ(product(), before);
    EXPECT_TRUE(fs::is_empty(dir_ / "backup"));
}

// A base file named like the list file elsewhere: both would be saved as
// "base/update.vls", and the second save would lose the first.
TEST_F(update_installer_test, files_that_would_share_a_backup_name_are_refused_before_anything_moves)
{
    write(dir_ / "bases/update.vls", "old base list");
    const auto before = product();
    ox::InstallRequest request;
    stage(request, "bases/update.vls", "new base list");
    stage(request, "vls/update.vls", "new list");
    EXPECT_EQ(code_of([&] { installer().install(request); }), ox::EC_BACKUP_FAILED);
    EXPECT_TRUE(log_->contains("Error: Backup: \"" + path("bases/update.vls") + "\" and \"" + path("vls/update.vls") +
                               "\" would both be saved as \"base/update.vls\""));
    EXPECT_EQ(product(), before);
    EXPECT_FALSE(fs::exists(dir_ / "backup"));
    EXPECT_TRUE(fs::exists(dir_ / "work/1.new"));
}

// Whatever lies in a product directory and is not a regular file is no
// product file: backups, rollbacks and the recovery leave it alone.
TEST_F(update_installer_test, entries_that_are_not_regular_files_are_skipped_and_never_touched)
{
    fs::create_directories(dir_ / "bases/sub");
    write(dir_ / "bases/sub/inner", "inner");
    ASSERT_EQ(::mkfifo(path("bases/fifo").c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path("bases/sock").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
    fs::create_symlink(dir_ / "bases/b.avc", dir_ / "bases/link");
    const std::vector<std::string> others = {"bases/fifo", "bases/link", "bases/sock", "bases/sub"};
    auto untouched = [&] {
        for (const std::string& other : others)
            EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / other))) << other;
        EXPECT_EQ(read_file(dir_ / "bases/sub/inner"), "inner");
    };
    // Each operation warns once of each such entry: `times` operations of `who` so far.
    auto warned = [&](const std::string& who, std::size_t times) {
        for (const std::string& other : others)
            EXPECT_EQ(log_->count("Warning: " + who + ": skipped \"" + path(other) + "\": Not a regular file"), times)
                << who << " " << other;
    };
    const auto before = product();

    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    stage(request, "bases/c.avc", "new c");
    installer().install(request);
    warned("Backup", 1);
    untouched();
    const std::uint64_t stamp = cf_backup_store_t::read_index(path("backup/000001")).timestamp();
    EXPECT_EQ(installer().rollback(), stamp);
    warned("Rollback", 1);
    untouched();
    EXPECT_EQ(product(), before);

    // The recovery after a daemon died in the middle of an installation.
    ox::InstallRequest second;
    stage(second, "bases/a.avc", "new a");
    installer().install(second);
    cf_backup_store_t::mark_unfinished(path("backup/000001"));
    installer().recover();
    warned("Backup", 3);
    EXPECT_FALSE(log_->contains("Error:"));
    untouched();
    EXPECT_EQ(product(), before);
}

// A rollback that could not put a saved file back changes nothing: every
// check runs before the first change.
TEST_F(update_installer_test, a_rollback_that_cannot_restore_a_file_changes_nothing)
{
    ox::InstallRequest request;
    request.add_to_remove(path("bases/b.avc"));
    stage(request, "bases/c.avc", "new c");
    installer().install(request);
    // The removed file's place is taken by a directory.
    fs::create_directories(dir_ / "bases/b.avc");
    const auto before = product();
    EXPECT_EQ(code_of([&] { installer().rollback(); }), ox::EC_FILE_WAS_CHANGED);
    EXPECT_EQ(product(), before);
    EXPECT_TRUE(fs::is_directory(dir_ / "bases/b.avc"));
    EXPECT_TRUE(fs::exists(dir_ / "backup/000001/base/b.avc"));
    EXPECT_FALSE(cf_backup_store_t::is_unfinished(path("backup/000001")));
    fs::remove(dir_ / "bases/b.avc");
    installer().rollback();
    EXPECT_EQ(read_file(dir_ / "bases/b.avc"), "old b");
    EXPECT_FALSE(fs::exists(dir_ / "bases/c.avc"));
}

// A FIFO in place of a saved copy is refused at once: no digest waits for a writer.
TEST_F(update_installer_test, a_fifo_in_place_of_a_saved_copy_fails_the_rollback_at_once)
{
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    installer().install(request);
    fs::remove(dir_ / "backup/000001/base/a.avc");
    ASSERT_EQ(::mkfifo(path("backup/000001/base/a.avc").c_str(), 0600), 0);
    const auto before = product();
    EXPECT_EQ(code_of([&] { installer().rollback(); }), ox::EC_NOT_A_REGULAR_FILE);
    EXPECT_EQ(product(), before);
}

TEST_F(update_installer_test, a_rollback_checks_every_file_before_changing_any)
{
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    installer().install(request);
    write(dir_ / "bases/b.avc", "changed since");
    const auto before = product();
    EXPECT_EQ(code_of([&] { installer().rollback(); }), ox::EC_FILE_WAS_CHANGED);
    EXPECT_EQ(product(), before);
    write(dir_ / "bases/b.avc", "old b");
    installer().rollback();
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "old a");

    // A new file of a category that the backup does not know stays.
    ox::InstallRequest second;
    stage(second, "bases/a.avc", "new a");
    installer().install(second);
    write(dir_ / "wcb/new.db", "web categories");
    installer().rollback();
    EXPECT_EQ(read_file(dir_ / "wcb/new.db"), "web categories");
}

// The update component replaces a directory on the way to its source with a
// symbolic link after the checks, while the backup runs: the file it points
// at must stay where it is.
TEST_F(update_installer_test, a_source_swapped_for_a_link_during_the_backup_is_not_taken)
{
    write(dir_ / "work/sub/a.new", "new a");
    write(dir_ / "outside/sub/a.new", "root only");
    const auto before = product();
    ox::InstallRequest request;
    ox::InstallItem* item = request.add_to_place();
    item->set_source(path("work/sub/a.new"));
    item->set_destination(path("bases/a.avc"));
    cf_update_installer_t slow = installer();
    slow.set_after_backup([&] {
        fs::rename(dir_ / "work/sub", dir_ / "work/moved");
        fs::create_symlink(dir_ / "outside/sub", dir_ / "work/sub");
    });
    EXPECT_NE(code_of([&] { slow.install(request); }), ox::EC_OK);
    EXPECT_EQ(read_file(dir_ / "outside/sub/a.new"), "root only");
    EXPECT_EQ(product(), before);
    EXPECT_FALSE(fs::exists(dir_ / "backup/000001"));
}

TEST_F(update_installer_test, sources_on_another_file_system_are_copied_whole)
{
    const fs::path work = work_on_another_file_system();
    fs::create_directories(work);
    update_.set_update_dir(work.string());
    write(work / "big.new", std::string(300000, 'x'));
    ox::InstallRequest request;
    ox::InstallItem* item = request.add_to_place();
    item->set_source((work / "big.new").string());
    item->set_destination(path("bases/a.avc"));
    installer().install(request);
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), std::string(300000, 'x'));
    EXPECT_FALSE(fs::exists(work / "big.new"));
    // No temporary file is left beside the destination.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "bases"), fs::directory_iterator()), 2);
    fs::remove_all(work);
}

// A placement that cannot reach its destination fails naming the source and
// the destination, whether the source would be moved or copied; the product
// keeps its old set.
TEST_F(update_installer_test, a_placement_into_a_missing_directory_names_source_and_destination)
{
    const auto before = product();
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied" : "moved");
        ox::InstallRequest request;
        stage(request, "bases/a.avc", "new a");
        const ox::InstallItem item = *stage(request, "bases/missing/c.avc", "new c");
        // Another user's source is copied, never moved.
        if (copied) {
            ASSERT_EQ(::chown(item.source().c_str(), 65534, 65534), 0);
        }
        std::string failure;
        try {
            installer().install(request);
        } catch (const std::exception& error) {
            EXPECT_EQ(cf_proto_code_of(&error), ox::EC_NO_SUCH_ENTRY);
            failure = cf_what(error);
        }
        EXPECT_EQ(failure, "rename: No such file or directory: \"" + item.source() + "\", \"" + item.destination() + "\"");
        EXPECT_EQ(product(), before);
        fs::remove_all(dir_ / "work");
        fs::create_directories(dir_ / "work");
    }
}

// A product file may have any name the file system allows: the temporary
// name beside it fits as well, whether the file is moved or copied, and
// whether the old file is saved first or not.
TEST_F(update_installer_test, files_with_names_of_the_longest_length_are_placed)
{
    const fs::path other_work = work_on_another_file_system();
    for (const std::size_t length : {247, 248, 251, 255}) {
        for (const bool across : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (across ? " across file systems" : ""));
            const std::string name = std::string(length - 4, 'n') + ".avc";
            write(dir_ / "bases" / name, "old");
            update_.set_max_backups(across ? 0 : 3);
            const fs::path work = across ? other_work : dir_ / "work";
            fs::create_directories(work);
            update_.set_update_dir(work.string());
            write(work / "long.new", "new");
            ox::InstallRequest request;
            ox::InstallItem* item = request.add_to_place();
            item->set_source((work / "long.new").string());
            item->set_destination(path("bases/" + name));
            installer().install(request);
            EXPECT_EQ(read_file(dir_ / "bases" / name), "new");
            fs::remove(dir_ / "bases" / name);
        }
    }
    fs::remove_all(other_work);
    // Nothing else is left in the product directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "bases"), fs::directory_iterator()), 2);
}

// A daemon killed between a temporary file's creation and its rename leaves
// it beside the product file: the recovery removes it, also with backups
// off, and nothing that only looks like one: a product directory's file with
// a dot, a name and six letters, another user's file, a directory, a link.
TEST_F(update_installer_test, the_recovery_removes_only_the_temporary_files_it_made)
{
    update_.set_max_backups(0);
    update_.set_backup_dir("");
    const std::string long_name = std::string(251, 'n') + ".avc";
    write(dir_ / "bases" / long_name, "old long");
    std::vector<std::unique_ptr<cf_replacement_file_t>> left;
    fs::create_directories(dir_ / "bases/sub/deeper");
    for (const std::string& target :
         std::vector<std::string>{"bases/a.avc", "bases/c.avc", "bases/" + long_name, "bases/sub/z.avc",
                                  "bases/sub/deeper/y.avc", "vls/update.vls", "engine/orvex.so"}) {
        left.push_back(std::make_unique<cf_replacement_file_t>((dir_ / target).string()));
        left.back()->close();
    }
    const std::string made = temporary_name(dir_ / "bases/a.avc");
    const std::vector<std::string> kept = {
        "bases/.db.sqlite", "bases/.x.abcdef", "bases/.a.avc.Ab12Cd", // look-alikes of the daemon's own
        "bases/sub/.z.avc.Cd34Ef",
        "vls/" + made,                                                 // beside a single file, named for another
        "work/" + made,                                                // not beside a product file
    };
    for (const std::string& name : kept)
        write(dir_ / name, "kept");
    const std::string foreign = "bases/" + temporary_name(dir_ / "bases/b.avc");
    write(dir_ / foreign, "kept");
    ASSERT_EQ(::chown(path(foreign).c_str(), 65534, 65534), 0);
    fs::create_directories(dir_ / "bases" / temporary_name(dir_ / "bases/d.avc"));
    fs::create_symlink(dir_ / "bases/a.avc", dir_ / "bases" / temporary_name(dir_ / "bases/e.avc"));

    installer().recover();
    for (const auto& temporary : left) {
        EXPECT_FALSE(fs::exists(temporary->path())) << temporary->path();
        EXPECT_TRUE(log_->contains("Notice: Update: removed \"" + temporary->path() +
                                   "\", left by an unfinished installation"))
            << temporary->path();
    }
    for (const std::string& name : kept)
        EXPECT_EQ(read_file(dir_ / name), "kept") << name;
    EXPECT_EQ(read_file(dir_ / foreign), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "bases"), fs::directory_iterator()), 10);
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "old a");
}

// A directory that the recovery cannot open (here one past the longest path
// the system takes) is logged once, and the walk goes on with the rest: every
// leftover it can reach goes, whichever order the directories list in.
TEST_F(update_installer_test, a_directory_the_recovery_cannot_open_is_logged_once_and_the_rest_still_goes)
{
    update_.set_max_backups(0);
    update_.set_backup_dir("");
    const std::size_t leftover_size = temporary_name(dir_ / "bases/x.avc").size();
    const std::string step(100, 'd');
    std::vector<std::unique_ptr<cf_replacement_file_t>> left;
    std::vector<cf_descriptor_t> chain;
    chain.emplace_back(::open(path("bases").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    fs::path deepest = dir_ / "bases";
    while (deepest.string().size() < PATH_MAX) {
        if (deepest.string().size() + 1 + leftover_size < PATH_MAX)
            left.push_back(std::make_unique<cf_replacement_file_t>((deepest / "x.avc").string()));
        ASSERT_EQ(::mkdirat(chain.back().get(), step.c_str(), 0700), 0);
        chain.emplace_back(::openat(chain.back().get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(chain.back());
        deepest /= step;
    }
    fs::create_directories(dir_ / "bases/sub");
    for (const char* target : {"bases/sub/z.avc", "engine/orvex.so"})
        left.push_back(std::make_unique<cf_replacement_file_t>((dir_ / target).string()));

    installer().recover();
    for (const auto& temporary : left) {
        EXPECT_FALSE(fs::exists(temporary->path())) << temporary->path();
        EXPECT_TRUE(log_->contains("Notice: Update: removed \"" + temporary->path() + "\""));
    }
    EXPECT_EQ(log_->count("recovery passed over"), 1u);
    EXPECT_TRUE(log_->contains("Warning: Update: recovery passed over \"" + deepest.string() +
                               "\": File name too long"));

    // Halved, the chain is short enough for the test's own clean-up.
    const cf_descriptor_t top(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(::renameat(chain[chain.size() / 2].get(), step.c_str(), top.get(), "rest"), 0);
}

// Whatever the source's owner and mode, the placed file is the daemon's, 0444,
// from the instant it reaches the product; a source that another user could
// write is copied, so that a descriptor a component opened for writing before
// the installation never reaches the product.
TEST_F(update_installer_test, a_placed_file_is_the_daemon_s_from_the_instant_it_is_placed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a source to another user needs root";
    constexpr uid_t nobody = 65534;
    const struct {
        const char* what;
        bool other_file_system;
        uid_t owner;
        mode_t mode;
        bool moved;  // the source's own inode lands in the product
    } cases[] = {
        {"set-uid, across file systems", true, 0, 04755, false},
        {"set-uid and set-gid, the daemon's", false, 0, 06755, true},
        {"sticky, the daemon's", false, 0, 01644, true},
        {"another user's", false, nobody, 0644, false},
        {"writable by the group", false, 0, 0664, false},
        {"writable by all", false, 0, 0666, false},
    };
    update_.set_max_backups(0);
    const fs::path other_work = work_on_another_file_system();
    for (const auto& source_case : cases) {
        SCOPED_TRACE(source_case.what);
        const fs::path work = source_case.other_file_system ? other_work : dir_ / "work";
        fs::create_directories(work);
        update_.set_update_dir(work.string());
        const fs::path source = work / "a.new";
        write(source, "new a");
        ASSERT_EQ(::chown(source.c_str(), source_case.owner, source_case.owner), 0);
        ASSERT_EQ(::chmod(source.c_str(), source_case.mode), 0);
        struct stat before {};
        ASSERT_EQ(::stat(source.c_str(), &before), 0);
        // The component's descriptor, opened while the file was its to write.
        const cf_descriptor_t component(::open(source.c_str(), O_WRONLY | O_CLOEXEC));
        ASSERT_TRUE(component);

        ox::InstallRequest request;
        ox::InstallItem* item = request.add_to_place();
        item->set_source(source.string());
        item->set_destination(path("bases/a.avc"));
        auto watch = std::make_shared<placement_watch_t>(path("bases/a.avc"));
        cf_set_log(watch);
        installer().install(request);

        struct stat placed {};
        ASSERT_EQ(::lstat(path("bases/a.avc").c_str(), &placed), 0);
        ASSERT_EQ(watch->seen.size(), 1u);
        for (const struct stat& status : {watch->seen.front(), placed}) {
            EXPECT_EQ(status.st_mode & 07777, 0444u);
            EXPECT_EQ(status.st_uid, ::geteuid());
            EXPECT_EQ(status.st_gid, ::getegid());
        }
        EXPECT_EQ(placed.st_ino == before.st_ino && placed.st_dev == before.st_dev, source_case.moved);
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "new a");
        if (!source_case.moved) {
            ASSERT_EQ(::pwrite(component.get(), "tampered", 8, 0), 8);
            EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "new a");
        }
    }
    fs::remove_all(other_work);
}

// The source changes between its check and its move: what is placed is the
// file that was checked, reached through descriptors, never what its path
// names by then.
TEST_F(update_installer_test, the_file_placed_is_the_source_that_was_checked)
{
    write(dir_ / "work/sub/a.new", "new a");
    write(dir_ / "outside/sub/a.new", "root only");
    // Others may write this one: it is copied from its descriptor.
    write(dir_ / "work/b.new", "new b");
    ASSERT_EQ(::chmod(path("work/b.new").c_str(), 0664), 0);
    ox::InstallRequest request;
    for (const auto& [source, destination] : {std::pair{"work/sub/a.new", "bases/a.avc"},
                                              std::pair{"work/b.new", "bases/b.avc"}}) {
        ox::InstallItem* item = request.add_to_place();
        item->set_source(path(source));
        item->set_destination(path(destination));
    }
    int moves = 0;
    cf_update_installer_t changing = installer();
    changing.set_before_move([&] {
        if (moves++ == 0) {
            // A directory on the way becomes a link to where root's files are.
            fs::rename(dir_ / "work/sub", dir_ / "work/moved");
            fs::create_directory_symlink(dir_ / "outside/sub", dir_ / "work/sub");
        } else {
            // The source's name is given to another file.
            fs::rename(dir_ / "work/b.new", dir_ / "work/kept.new");
            write(dir_ / "work/b.new", "swapped");
        }
    });
    changing.install(request);
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "new a");
    EXPECT_EQ(read_file(dir_ / "outside/sub/a.new"), "root only");
    EXPECT_FALSE(fs::exists(dir_ / "work/moved/a.new"));
    EXPECT_EQ(read_file(dir_ / "bases/b.avc"), "new b");
    EXPECT_EQ(read_file(dir_ / "work/b.new"), "swapped");
}

// The daemon's own source is swapped for another file after its check: the
// move brings that file beside the destination, the check there fails, and
// it goes back; the destination keeps its old file and nothing is left
// beside it.
TEST_F(update_installer_test, a_move_that_fails_its_check_leaves_the_destination_as_it_was)
{
    update_.set_max_backups(0);
    ox::InstallRequest request;
    stage(request, "bases/a.avc", "new a");
    cf_update_installer_t swapping = installer();
    swapping.set_before_move([&] {
        fs::rename(dir_ / "work/0.new", dir_ / "work/kept.new");
        write(dir_ / "work/0.new", "swapped");
    });
    EXPECT_EQ(code_of([&] { swapping.install(request); }), ox::EC_FILE_WAS_CHANGED);
    EXPECT_EQ(read_file(dir_ / "bases/a.avc"), "old a");
    EXPECT_EQ(read_file(dir_ / "work/0.new"), "swapped");
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir_ / "bases"))
        beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"a.avc", "b.avc"}));
}

// A process killed anywhere in an installation leaves, after the recovery of
// a restart, the old files or the new ones, and a backup that rolls back.
TEST_F(update_installer_test, an_installation_killed_at_any_point_recovers_to_one_whole_set)
{
    for (int i = 0; i < 40; ++i)
        write(dir_ / ("bases/f" + std::to_string(i) + ".avc"), "old " + std::to_string(i));
    const auto old_set = product();
    auto request_and_new_set = [&] {
        ox::InstallRequest request;
        for (int i = 0; i < 40; ++i)
            stage(request, "bases/f" + std::to_string(i) + ".avc", "new " + std::to_string(i));
        stage(request, "bases/added.avc", "added");
        request.add_to_remove(path("bases/b.avc"));
        auto new_set = old_set;
        for (int i = 0; i < 40; ++i)
            new_set["bases/f" + std::to_string(i) + ".avc"] = "new " + std::to_string(i);
        new_set["bases/added.avc"] = "added";
        new_set.erase("bases/b.avc");
        return std::pair(request, new_set);
    };
    // Installs in a child process; stops it with SIGKILL after `delay`, unless it ended.
    auto install_in_child = [&](const ox::InstallRequest& request, std::chrono::microseconds delay) {
        const auto started = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                installer().install(request);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        EXPECT_GT(child, 0);
        int status = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - started >= delay)
                ::kill(child, SIGKILL);
            ::usleep(50);
        }
        return std::chrono::steady_clock::now() - started;
    };
    auto reset_work = [&] {
        fs::remove_all(dir_ / "work");
        fs::create_directories(dir_ / "work");
    };

    // One whole run shows how long an installation takes here.
    auto [request, new_set] = request_and_new_set();
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        install_in_child(request, std::chrono::hours(1)));
    ASSERT_EQ(product(), new_set);
    installer().rollback();
    ASSERT_EQ(product(), old_set);
    reset_work();

    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto [request, new_set] = request_and_new_set();
        const std::chrono::microseconds delay(
            std::uniform_int_distribution<std::int64_t>(0, whole.count() * 5 / 4)(random));
        install_in_child(request, delay);
        installer().recover();
        const auto after = product();
        ASSERT_TRUE(after == old_set || after == new_set);
        if (after == new_set)
            installer().rollback();
        else
            EXPECT_EQ(code_of([&] { installer().rollback(); }), ox::EC_NO_SUCH_ENTRY);
        ASSERT_EQ(product(), old_set);
        reset_work();
    }
}

} // namespace
