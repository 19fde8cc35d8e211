// orvex-ctl netscan against the stand-in network checker, and the network
// scan on a reader whose file fails half-way.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "common/error.h"
#include "ctl/brief_reporter.h"
#include "ctl/local_file_source.h"
#include "ctl/ncheck_connector.h"
#include "ctl/ncheck_queue.h"
#include "ctl/ncheck_scan.h"
#include "ctl/walk.h"
#include "cure_step.h"
#include "failing_source.h"
#include "held_reader_open.h"
#include "peer_fixture.h"
#include "scoped_walk_hook.h"
#include "standin_frame.h"
#include "syscall_stops.h"
#include "suite_fixture.h"
#include "tests/common/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

using client_t = nc::ClientMessage;

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One line per request: tag, job id and, for data, its size.
std::vector<std::string> summary_of(const std::vector<client_t>& requests)
{
    std::vector<std::string> lines;
    for (const client_t& request : requests) {
        std::string line = client_t::ClientMessageTag_Name(request.tag());
        if (request.has_job_id())
            line += " " + std::to_string(request.job_id());
        if (request.tag() == client_t::DATA_CHUNK)
            line += " " + std::to_string(request.data().size());
        lines.push_back(line);
    }
    return lines;
}

// The names, without their folders, that a call of the rename or unlink
// family takes.
std::set<std::string> names_taken(const syscall_stops_t::stop_t& stop)
{
    std::vector<int> paths = {1, 3};
    if (stop.call == SYS_rename)
        paths = {0, 1};
    else if (stop.call == SYS_unlink)
        paths = {0};
    else if (stop.call == SYS_unlinkat)
        paths = {1};
    std::set<std::string> names;
    for (int index : paths)
        names.insert(fs::path(stop.text(index)).filename().string());
    return names;
}

// The bytes that the process `pid` has read so far, by any call; 0 once it is gone.
std::uint64_t bytes_read_by(pid_t pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string field; io >> field;) {
        std::uint64_t value = 0;
        io >> value;
        if (field == "rchar:")
            return value;
    }
    return 0;
}

// The modification time of `file` as touch -d takes it.
std::string touch_time(const struct stat& file)
{
    return "@" + std::to_string(file.st_mtim.tv_sec) + "." +
           std::to_string(1000000000 + file.st_mtim.tv_nsec).substr(1);
}

class netscan_command_test : public suite_fixture {
protected:
    std::string eicar_path() const { return tree_ + "/sub/eicar.com"; }
    std::string root_dir() const { return dir_ + "/root"; }

    // The infected file anew as nobody's, in directories that nobody owns,
    // and root's own infected file in root_dir(), for a cure (by deletion or
    // in place) that waits until `traced` is set.
    void prepare_cure_of_a_users_file(bool by_deletion, const std::atomic<bool>& traced)
    {
        fs::remove_all(tree_ + "/sub");
        fs::remove_all(root_dir());
        fs::create_directories(tree_ + "/sub");
        fs::create_directories(root_dir());
        write(eicar_path(), standin_eicar);
        write(root_dir() + "/r.com", standin_eicar);
        give_to_nobody(eicar_path());
        if (::geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 " + tree_).c_str()), 0);
        }
        suite_->ncheck.cure_by_deletion = by_deletion;
        // Until then the cure begins no step, the replacement's creation included.
        suite_->ncheck.before_cure_report = [&traced] { EXPECT_TRUE(wait_until([&] { return traced.load(); })); };
    }

    // The name that the cure took the infected file to: the one hidden name beside it.
    std::string taken_path() const
    {
        for (const std::string& name : entries(tree_ + "/sub"))
            if (name.starts_with(".eicar.com.orvex-cure."))
                return tree_ + "/sub/" + name;
        ADD_FAILURE() << "no name taken";
        return "";
    }

    // What a cure of the user's file that did not happen leaves: that file's
    // counted error and Warning, the file back under its name with nothing
    // beside it, and root's own file cured.
    void expect_refused_as_changed(const tool_result_t& result, int scanned_objects = 3)
    {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
        EXPECT_THAT(result.out,
                    HasSubstr(root_dir() + "/r.com - infected with EICAR Test File (NOT a Virus!) (cured"));
        EXPECT_THAT(result.out,
                    HasSubstr("Scanned objects: " + std::to_string(scanned_objects) +
                              ", scan errors: 1, threats found: 2, threats neutralized: 1."));
        EXPECT_THAT(result.err,
                    HasSubstr("File changed while it was scanned, cure not applied: \"" + eicar_path() + "\""));
        EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre("eicar.com"));
        EXPECT_NE(read(root_dir() + "/r.com"), standin_eicar);
    }
};

TEST_F(netscan_command_test, a_file_goes_in_chunks_of_one_job_once_the_window_allows)
{
    suite_->ncheck.window = 0;
    const std::string big = dir_ + "/big";
    write(big, std::string(2 << 20, 'b'));
    tool_process_t tool({"netscan", big}, env());
    ASSERT_TRUE(wait_until([&] { return !suite_->ncheck.requests().empty(); }));
    // Without a window nothing follows the greeting, however long the file waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(suite_->ncheck.requests().size(), 1u);
    suite_->ncheck.grant(4 << 20);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(big + " - Ok\nScanned objects: 1, scan errors: 0,"));

    // The checker may still be reading the last request.
    wait_until([&] { return suite_->ncheck.requests().size() >= 7; });
    std::vector<client_t> sent = suite_->ncheck.requests();
    EXPECT_THAT(summary_of(sent), ElementsAre("HELLO", "INIT 1", "DATA_CHUNK 1 1048576", "DATA_CHUNK 1 1048576",
                                              "DATA_CHUNK 1 0", "SCAN_REQUEST 1", "RESET 1"));
    EXPECT_TRUE(sent[0].flow_control());
    EXPECT_EQ(sent[0].origin(), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(sent[0].origin_pid(), static_cast<std::uint32_t>(tool.pid()));
    // The tool's defaults, not the schema's, each marked present.
    const nc::ScanOptions& options = sent[5].scan_options();
    EXPECT_TRUE(options.has_cure() && !options.cure());
    EXPECT_TRUE(options.has_scan_timeout_ms());
    EXPECT_EQ(options.scan_timeout_ms(), 0u);
    EXPECT_EQ(options.max_compression_ratio(), 3000u);
    EXPECT_EQ(options.archive_max_level(), 8u);
}

TEST_F(netscan_command_test, cure_replaces_or_removes_the_infected_file)
{
    const struct {
        bool by_deletion;
        std::string cured;
        std::string line;
    } cases[] = {
        {false, "cured by the stand-in\n", " (cured)\n"},
        // An empty cured file comes without any data chunk.
        {false, "", " (cured)\n"},
        {true, "", " (cured by deletion)\n"},
    };
    for (const auto& c : cases) {
        write(eicar_path(), standin_eicar);
        ::chmod(eicar_path().c_str(), 0640);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(eicar_path().c_str(), 65534, 65534), 0);
        }
        suite_->ncheck.cure_by_deletion = c.by_deletion;
        suite_->ncheck.set_cured_content(c.cured);

        tool_result_t result = run_tool({"netscan", tree_, "--Cure=yes"}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - infected with EICAR Test File (NOT a Virus!)" + c.line));
        EXPECT_THAT(result.out, HasSubstr(tree_ + "/clean.txt - Ok\n"));
        EXPECT_THAT(result.out, HasSubstr("threats found: 1, threats neutralized: 1."));
        if (c.by_deletion) {
            EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre());
            continue;
        }
        EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre("eicar.com"));
        EXPECT_EQ(read(eicar_path()), c.cured);
        struct stat status;
        ASSERT_EQ(::stat(eicar_path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        if (::geteuid() == 0) {
            EXPECT_EQ(status.st_uid, 65534u);
        }
    }
    for (const client_t& request : suite_->ncheck.requests()) {
        if (request.tag() == client_t::SCAN_REQUEST) {
            EXPECT_TRUE(request.scan_options().cure());
        }
    }
}

TEST_F(netscan_command_test, a_refused_file_is_reported_once_however_often_it_is_given)
{
    // The cue sits in the first of two chunks: the refusal may come while the
    // file is still being sent.
    const std::string refused = tree_ + "/refused";
    write(refused, "standin-alarm" + std::string(1 << 20, 'r'));
    tool_result_t result = run_tool({"netscan", refused, tree_ + "/clean.txt", refused, "--Debug"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(refused + " - Permission denied\n"));
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/clean.txt - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Already scanned: \"" + refused + "\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1,"));
}

TEST_F(netscan_command_test, a_download_that_fails_leaves_the_file_and_no_temporary_file)
{
    write(eicar_path(), standin_eicar + "\nstandin-download-alarm");
    tool_result_t result = run_tool({"netscan", eicar_path(), "--Cure=yes"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - infected with EICAR Test File (NOT a Virus!)\n" +
                                      eicar_path() + " - " + cf_enum_lex(ox::SE_UNEXPECTED_ERROR) + "\n"));
    EXPECT_EQ(read(eicar_path()), standin_eicar + "\nstandin-download-alarm");
    EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre("eicar.com"));
}

TEST_F(netscan_command_test, a_file_swapped_for_a_link_before_write_back_is_left_alone)
{
    const std::string outside = dir_ + "/outside";
    write(outside, "not in the tree");
    suite_->ncheck.before_cure = [&] {
        fs::remove(eicar_path());
        fs::create_symlink(outside, eicar_path());
    };
    tool_result_t result = run_tool({"netscan", eicar_path(), "--Cure=yes"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("(cured)")));
    EXPECT_THAT(result.err, HasSubstr("File changed while it was scanned, cure not applied: \"" + eicar_path()));
    EXPECT_EQ(read(outside), "not in the tree");
    EXPECT_TRUE(fs::is_symlink(eicar_path()));
    EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre("eicar.com"));
}

// A user's file grows between its read and its cure (a log, a mailbox): the
// cure, built from what was read, is not applied, and nothing written
// meanwhile is lost.
TEST_F(netscan_command_test, a_file_written_to_after_it_was_read_is_not_cured)
{
    suite_->ncheck.before_cure = [&] { append_as_nobody(eicar_path(), "appended meanwhile\n"); };
    for (bool by_deletion : {false, true}) {
        write(eicar_path(), standin_eicar);
        give_to_nobody(eicar_path());
        suite_->ncheck.cure_by_deletion = by_deletion;
        tool_result_t result = run_tool({"netscan", tree_, "--Cure=yes"}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
        EXPECT_THAT(result.out, Not(HasSubstr("(cured")));
        EXPECT_THAT(result.err, HasSubstr("File changed while it was scanned, cure not applied: \"" + eicar_path()));
        EXPECT_EQ(read(eicar_path()), standin_eicar + "appended meanwhile\n") << "by deletion: " << by_deletion;
        EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre("eicar.com"));
    }
}

// With a cure a symbolic link is followed only to a file of the tree: one
// that leads out of it, however it is spelled, is skipped and the file there
// is left as it was.
TEST_F(netscan_command_test, with_cure_on_links_out_of_the_tree_are_not_followed)
{
    const std::string outside = dir_ + "/outside.com";
    // Beside the tree, under a name that begins with the tree's own.
    const std::string twin = tree_ + "-twin.com";
    write(outside, standin_eicar);
    write(twin, standin_eicar);
    fs::create_symlink(outside, tree_ + "/out");
    fs::create_symlink("../outside.com", tree_ + "/up");
    fs::create_symlink("out", tree_ + "/via");
    fs::create_symlink(twin, tree_ + "/twin");
    fs::create_symlink("sub/eicar.com", tree_ + "/in");
    tool_result_t result = run_tool({"netscan", tree_, "--Cure=yes"}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    for (const char* link : {"out", "up", "via", "twin"})
        EXPECT_THAT(result.err, HasSubstr("Symlink skipped: \"" + tree_ + "/" + link + "\""));
    EXPECT_THAT(result.out, Not(HasSubstr(outside)));
    EXPECT_THAT(result.out, Not(HasSubstr(twin)));
    EXPECT_EQ(read(outside), standin_eicar);
    EXPECT_EQ(read(twin), standin_eicar);
    // The link inside the tree leads to a file of the tree, scanned once.
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2,"));
}

// A user links their infected file under other names: root's cure leaves
// none of its names infected, whichever the file system lists first. A
// symbolic link is no name of its own; the file that another name still
// holds is cured although the cure of the first name moved its change time,
// unless its owner changed it meanwhile.
TEST_F(netscan_command_test, every_name_of_a_file_with_many_is_cured)
{
    const std::string sub = tree_ + "/sub";
    const std::string cured = "cured by the stand-in\n";
    const struct {
        std::string name;
        bool by_deletion;
        // What the owner does to the names before the second cure.
        std::string meanwhile;
        std::string totals;
    } cases[] = {
        {"replaced", false, "", "scan errors: 0, threats found: 2, threats neutralized: 2."},
        {"removed", true, "", "scan errors: 0, threats found: 2, threats neutralized: 2."},
        {"changed meanwhile", false, "chmod 0600 \"$@\" 2>/dev/null; true",
         "scan errors: 1, threats found: 2, threats neutralized: 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sub);
        fs::create_directories(sub);
        write(eicar_path(), standin_eicar);
        if (::geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 " + tree_).c_str()), 0);
        }
        run_as_nobody({"sh", "-c", "cd \"$0\" && ln -s eicar.com l1 && ln -s \"$PWD/eicar.com\" l2 && ln eicar.com l3",
                       sub});
        suite_->ncheck.cure_by_deletion = c.by_deletion;
        suite_->ncheck.set_cured_content(cured);
        struct stat infected;
        ASSERT_EQ(::stat(eicar_path().c_str(), &infected), 0);
        auto infected_at = [&infected](const std::string& path) {
            struct stat status;
            return ::stat(path.c_str(), &status) == 0 && status.st_ino == infected.st_ino;
        };
        int cures = 0;
        suite_->ncheck.before_cure = [&] {
            if (++cures != 2 || c.meanwhile.empty())
                return;
            // Once the first name holds its cure.
            EXPECT_TRUE(wait_until([&] { return !infected_at(eicar_path()) || !infected_at(sub + "/l3"); }));
            run_as_nobody({"sh", "-c", c.meanwhile, "sh", eicar_path(), sub + "/l3"});
        };

        tool_result_t result = run_tool({"netscan", tree_, "--Cure=yes"}, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, " + c.totals));
        if (!c.meanwhile.empty()) {
            EXPECT_THAT(result.err, HasSubstr("File changed while it was scanned, cure not applied"));
            continue;
        }
        EXPECT_THAT(result.err, Not(HasSubstr("cure not applied")));
        if (c.by_deletion) {
            EXPECT_THAT(entries(sub), ElementsAre("l1", "l2"));
            continue;
        }
        EXPECT_THAT(entries(sub), ElementsAre("eicar.com", "l1", "l2", "l3"));
        EXPECT_EQ(read(eicar_path()), cured);
        EXPECT_EQ(read(sub + "/l3"), cured);
    }
}

// The owner of a file with two names changes it in the last instant of the
// second name's cure: the tool is held while the cure prepares the
// replacement, at the entry of the call that takes the name or at its exit,
// and the owner writes, changes the mode, puts another file under the name,
// or rewrites the file with its size and modification time put back (as
// `cp -p`, `rsync -t` and `tar x` do), also while the exchange waits, whose
// change time covers the rewrite's. Whatever the owner did is kept, and that
// name is not reported cured, however soon after the last look it came.
TEST_F(netscan_command_test, a_change_in_the_last_instant_of_a_cure_is_kept)
{
    const std::string sub = tree_ + "/sub";
    enum class moment_t { preparing, taking, taken };
    const std::string rewritten(standin_eicar.size(), 'r');
    const std::string rewrite = "printf %s \"$2\" > \"$1\" && touch -m -d \"$3\" \"$1\"";
    const std::string another = "mv \"$0\" \"$0.away\" && printf 'other\\n' > \"$0\" && chmod 0644 \"$0\"";
    const struct {
        std::string name;
        bool by_deletion;
        moment_t moment;
        // Run by the owner with the second name as $0, the name that holds
        // the file at that moment as $1, a content of the file's size as $2
        // and the file's modification time as $3.
        std::string script;
        std::string content;
        mode_t mode;
        // The name beside that holds the original, "" for none.
        std::string away;
    } cases[] = {
        {"write, replaced", false, moment_t::taking, "printf 'written last\\n' >> \"$0\"",
         standin_eicar + "written last\n", 0644, ""},
        {"write, removed", true, moment_t::taking, "printf 'written last\\n' >> \"$0\"",
         standin_eicar + "written last\n", 0644, ""},
        {"mode", false, moment_t::taking, "chmod 0600 \"$0\"", standin_eicar, 0600, ""},
        {"another file under the name, replaced", false, moment_t::taking, another, "other\n", 0644, ".away"},
        {"another file under the name, removed", true, moment_t::taking, another, "other\n", 0644, ".away"},
        {"rewrite before the exchange", false, moment_t::preparing, rewrite, rewritten, 0644, ""},
        {"rewrite held at the exchange", false, moment_t::taking, rewrite, rewritten, 0644, ""},
        {"rewrite after the exchange", false, moment_t::taken, rewrite, rewritten, 0644, ""},
    };
    const std::set<std::string> names = {"eicar.com", "l3"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sub);
        fs::create_directories(sub);
        write(eicar_path(), standin_eicar);
        ::chmod(eicar_path().c_str(), 0644);
        if (::geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 " + tree_).c_str()), 0);
        }
        run_as_nobody({"ln", eicar_path(), sub + "/l3"});
        suite_->ncheck.cure_by_deletion = c.by_deletion;
        std::atomic<bool> traced{false};
        suite_->ncheck.before_cure = [&] { EXPECT_TRUE(wait_until([&] { return traced.load(); })); };

        tool_process_t tool({"netscan", tree_, "--Cure=yes"}, env());
        int takes = 0;
        int preparations = 0;
        bool acted = false;
        std::string first, second;
        // The owner's script on the file that `now` names.
        auto act = [&](const std::string& now) {
            acted = true;
            struct stat file = {};
            EXPECT_EQ(::lstat((sub + "/" + now).c_str(), &file), 0);
            run_as_nobody({"sh", "-c", c.script, sub + "/" + second, sub + "/" + now, rewritten, touch_time(file)});
        };
        {
            // The calls that take a name: the first that names the file's
            // names takes the first name, the second the other one. The
            // second cure in place prepares its replacement in the second
            // fchmod.
            syscall_stops_t stops(
                tool.pid(), {SYS_fchmod, SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat},
                [&](const syscall_stops_t::stop_t& stop) {
                    if (acted)
                        return stop.entry;
                    if (stop.call == SYS_fchmod) {
                        if (stop.entry && ++preparations == 2 && c.moment == moment_t::preparing) {
                            second = first == "l3" ? "eicar.com" : "l3";
                            act(second);
                        }
                        return true;
                    }
                    const std::set<std::string> taken = names_taken(stop);
                    if (!stop.entry) {
                        if (second.empty() || c.moment != moment_t::taken)
                            return true;
                        act(*taken.begin() == second ? *taken.rbegin() : *taken.begin());
                        return false;
                    }
                    for (const std::string& name : taken) {
                        if (!names.count(name))
                            continue;
                        if (++takes == 1)
                            first = name;
                        if (takes == 2) {
                            second = name;
                            if (c.moment == moment_t::taking)
                                act(second);
                        }
                    }
                    return true;
                });
            traced = true;
        }
        tool_result_t result = tool.wait();
        ASSERT_TRUE(acted) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out,
                    HasSubstr(sub + "/" + first + " - infected with EICAR Test File (NOT a Virus!) (cured"));
        EXPECT_THAT(result.out, HasSubstr(sub + "/" + second + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
        EXPECT_THAT(result.out, HasSubstr("scan errors: 1, threats found: 2, threats neutralized: 1."));
        EXPECT_THAT(result.err,
                    HasSubstr("File changed while it was scanned, cure not applied: \"" + sub + "/" + second + "\""));
        EXPECT_EQ(read(sub + "/" + second), c.content);
        struct stat status = {};
        EXPECT_EQ(::stat((sub + "/" + second).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        std::vector<std::string> left = {second};
        if (!c.by_deletion) {
            left.push_back(first);
            EXPECT_EQ(read(sub + "/" + first), "cured by the stand-in\n");
        }
        if (!c.away.empty()) {
            left.push_back(second + c.away);
            EXPECT_EQ(read(sub + "/" + second + c.away), standin_eicar);
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(sub), left);
    }
}

// The owner of a file that root cures moves a name that the cure has taken
// while it is held at that step: the failed step is that file's own error,
// the Warning says where the file is, and the command goes on to cure root's
// own file in the next given path and prints its summary.
TEST_F(netscan_command_test, a_cure_step_on_a_name_its_owner_moved_fails_that_file_alone)
{
    const std::string sub = tree_ + "/sub";
    const std::string root_dir = this->root_dir();
    const struct {
        std::string name;
        bool by_deletion;
        // Where the owner acts: at the exit of the call that takes the name,
        // or at the entry of the removal of the name it took.
        bool at_removal;
        // Run by the owner with the file's name as $0 and the name that the
        // cure took for it as $1.
        std::string script;
        // Where the original is left, "" for the name that the cure took.
        std::string left_at;
    } cases[] = {
        {"exchange back", false, false, "mv \"$1\" \"$0.kept\"", "eicar.com.kept"},
        {"removal after the exchange", false, true, "mv \"$1\" \"$0.kept\"", "eicar.com.kept"},
        {"move back", true, false, "mv \"$1\" \"$0.kept\"", "eicar.com.kept"},
        {"removal after the move", true, true, "mv \"$1\" \"$0.kept\"", "eicar.com.kept"},
        {"move back onto a new file", true, false, "chmod 0600 \"$1\" && printf 'new\\n' > \"$0\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> traced{false};
        prepare_cure_of_a_users_file(c.by_deletion, traced);
        tool_process_t tool({"netscan", tree_, root_dir, "--Cure=yes"}, env());
        std::string taken;
        bool acted = false;
        {
            syscall_stops_t stops(tool.pid(), {SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat},
                                  [&](const syscall_stops_t::stop_t& stop) {
                                      if (acted)
                                          return stop.entry;
                                      const std::set<std::string> names = names_taken(stop);
                                      if (taken.empty() && names.count("eicar.com") && names.size() == 2)
                                          taken = *names.begin() == "eicar.com" ? *names.rbegin() : *names.begin();
                                      const bool removal = stop.call == SYS_unlinkat && names.count(taken);
                                      if (taken.empty() || stop.entry != removal || removal != c.at_removal)
                                          return true;
                                      run_as_nobody({"sh", "-c", c.script, eicar_path(), sub + "/" + taken});
                                      acted = true;
                                      return stop.entry;
                                  });
            traced = true;
        }
        tool_result_t result = tool.wait();
        ASSERT_TRUE(acted) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
        EXPECT_THAT(result.out, HasSubstr(root_dir + "/r.com - infected with EICAR Test File (NOT a Virus!) (cured"));
        EXPECT_THAT(result.out,
                    HasSubstr("Scanned objects: 3, scan errors: 1, threats found: 2, threats neutralized: 1."));
        const std::string left_at =
            c.left_at.empty() ? sub + "/" + taken : fs::canonical(sub).string() + "/" + c.left_at;
        EXPECT_THAT(result.err, HasSubstr("Warning: Cure not applied: "));
        EXPECT_THAT(result.err, HasSubstr("; the original is at \"" + left_at + "\"\n"));
        EXPECT_EQ(read(left_at), standin_eicar);
        EXPECT_EQ(entries(sub).size(), c.by_deletion && !c.left_at.empty() ? 1u : 2u);
        EXPECT_NE(read(root_dir + "/r.com"), standin_eicar);
    }
}

// Each step of root's cure of a user's file fails in turn: the file system is
// full when the replacement is created or written, the user removed the
// directory (the file moved out) as the replacement is created, the
// replacement cannot take the file's owner or mode, the last look or the
// exchange fails, the move aside of a cure by deletion fails. Each is that
// file's counted error with a Warning naming the step and the path it
// concerned; the file stays as it was and no temporary file is left; the
// command goes on to cure root's own file in the next given path and prints
// its summary.
TEST_F(netscan_command_test, each_failed_step_of_a_cure_fails_that_file_alone)
{
    using step_t = cure_step_t::step_t;
    const std::string sub = tree_ + "/sub";
    const std::string root_dir = this->root_dir();
    const std::string replacement = "\"" + sub + "/.eicar.com.orvex-cure.";
    const std::string kept = tree_ + "/eicar.kept";
    const struct {
        std::string name;
        step_t step;
        int error;
        bool by_deletion;
        // What follows "Cure not applied: " in the Warning.
        std::string warning;
    } cases[] = {
        {"creation, file system full", step_t::create, ENOSPC, false, "open: No space left on device: " + replacement},
        {"creation, directory removed", step_t::create, 0, false, "open: No such file or directory: " + replacement},
        {"writing", step_t::write, ENOSPC, false, "write: No space left on device: " + replacement},
        {"owner", step_t::chown, EPERM, false, "chown: Operation not permitted: " + replacement},
        {"mode", step_t::chmod, EPERM, false, "chmod: Operation not permitted: " + replacement},
        {"last look", step_t::look, EIO, false, "lstat: Input/output error: \"" + eicar_path() + "\"\n"},
        {"exchange", step_t::exchange, EIO, false, "rename: Input/output error: " + replacement},
        {"move aside", step_t::move_aside, EIO, true,
         "rename: Input/output error: \"" + eicar_path() + "\", " + replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(kept);
        std::atomic<bool> traced{false};
        prepare_cure_of_a_users_file(c.by_deletion, traced);
        tool_process_t tool({"netscan", tree_, root_dir, "--Cure=yes"}, env());
        cure_step_t step(c.step, "eicar.com", c.error, c.error ? std::function<void()>() : [&] {
            run_as_nobody({"sh", "-c", "mv \"$0\" \"$1\" && rmdir \"$2\"", eicar_path(), kept, sub});
        });
        step.hold(tool.pid(), traced);
        tool_result_t result = tool.wait();
        ASSERT_TRUE(step.done()) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(eicar_path() + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
        EXPECT_THAT(result.out, HasSubstr(root_dir + "/r.com - infected with EICAR Test File (NOT a Virus!) (cured"));
        EXPECT_THAT(result.out,
                    HasSubstr("Scanned objects: 3, scan errors: 1, threats found: 2, threats neutralized: 1."));
        EXPECT_THAT(result.err, HasSubstr("Warning: Cure not applied: " + c.warning));
        if (c.error) {
            EXPECT_THAT(entries(sub), ElementsAre("eicar.com"));
            EXPECT_EQ(read(eicar_path()), standin_eicar);
        } else {
            EXPECT_FALSE(fs::exists(sub));
            EXPECT_EQ(read(kept), standin_eicar);
        }
        EXPECT_NE(read(root_dir + "/r.com"), standin_eicar);
    }
}

// The owner of a file that root cures grows it to a terabyte (a sparse file,
// made in an instant) once the cure has taken its name, while its bytes are
// compared with those that were scanned: the comparison reads no further
// than the scanned size and one byte, so that the command ends soon with the
// file its counted error, back under its name with no temporary file, and
// root's own file in the next given path cured.
TEST_F(netscan_command_test, a_file_grown_huge_during_the_comparison_is_read_no_further_than_was_scanned)
{
    const std::uintmax_t terabyte = std::uintmax_t(1) << 40;
    for (bool by_deletion : {false, true}) {
        SCOPED_TRACE(by_deletion ? "removal" : "replacement");
        std::atomic<bool> traced{false};
        prepare_cure_of_a_users_file(by_deletion, traced);
        tool_process_t tool({"netscan", tree_, root_dir(), "--Cure=yes"}, env());
        cure_step_t step(cure_step_t::step_t::compare, "eicar.com", 0,
                         [&] { run_as_nobody({"truncate", "-s", std::to_string(terabyte), taken_path()}); });
        step.hold(tool.pid(), traced);
        // Reading the terabyte would take many minutes.
        tool_result_t result = tool.wait(std::chrono::seconds(60));
        ASSERT_TRUE(step.done()) << result.err;
        expect_refused_as_changed(result);
        EXPECT_EQ(fs::file_size(eicar_path()), terabyte);
    }
}

// The owner of a file that root's scan reads grows it to a terabyte (a sparse
// file, made in an instant) once the reader has opened it: the file is read
// as long as it was at its open, so that the command ends soon with the file
// not cured but its counted error (it changed since it was read), back under
// its name with nothing beside it, and root's own file in the next given path
// cured.
TEST_F(netscan_command_test, a_file_grown_huge_while_it_is_read_is_read_as_long_as_it_was_at_its_open)
{
    const std::uintmax_t terabyte = std::uintmax_t(1) << 40;
    std::atomic<bool> traced{true};
    prepare_cure_of_a_users_file(false, traced);
    // The reading waits behind more than the tool reads ahead while the
    // checker grants no window.
    const std::string big = dir_ + "/big";
    write(big, "");
    fs::resize_file(big, 33 << 20);
    suite_->ncheck.window = 0;
    const std::size_t earlier = suite_->ncheck.requests().size();
    tool_process_t tool({"netscan", big, tree_, root_dir(), "--Cure=yes"}, env());
    EXPECT_TRUE(hold_reader_read(
        tool.pid(), fs::canonical(eicar_path()),
        [&] { run_as_nobody({"truncate", "-s", std::to_string(terabyte), eicar_path()}); },
        [&] {
            // A window granted before the checker knows the tool would be lost.
            EXPECT_TRUE(wait_until([&] { return suite_->ncheck.requests().size() > earlier; }));
            suite_->ncheck.grant(64 << 20);
        }));
    // Reading the terabyte would take hours (and the checker keeps what it is sent):
    // the tool ends, or it has read far more than the files held at its start.
    const std::uint64_t far_more = 256 << 20;
    ASSERT_TRUE(wait_until([&] { return tool.ended() || bytes_read_by(tool.pid()) > far_more; },
                           std::chrono::seconds(60)));
    ASSERT_TRUE(tool.ended()) << "still reading, " << bytes_read_by(tool.pid()) << " bytes read";
    tool_result_t result = tool.wait();
    expect_refused_as_changed(result, 4);
    EXPECT_THAT(result.out, HasSubstr(big + " - Ok\n"));
    EXPECT_EQ(fs::file_size(eicar_path()), terabyte);
}

// The owner writes over the start of a file that root cures, with its times
// put back, while the cure compares a later part of it: the file's change
// time after the comparison shows the write, the cure is undone and the
// written bytes stay under the file's name.
TEST_F(netscan_command_test, a_write_behind_the_comparison_undoes_the_cure)
{
    const std::string content = standin_eicar + std::string(200000, 'x');
    const std::string written = "written over";
    for (bool by_deletion : {false, true}) {
        SCOPED_TRACE(by_deletion ? "removal" : "replacement");
        std::atomic<bool> traced{false};
        prepare_cure_of_a_users_file(by_deletion, traced);
        write(eicar_path(), content);
        tool_process_t tool({"netscan", tree_, root_dir(), "--Cure=yes"}, env());
        cure_step_t step(cure_step_t::step_t::compare, "eicar.com", 0, [&] {
            const std::string taken = taken_path();
            struct stat file = {};
            EXPECT_EQ(::lstat(taken.c_str(), &file), 0);
            run_as_nobody({"sh", "-c",
                           "printf %s \"$1\" | dd of=\"$0\" conv=notrunc status=none && touch -m -d \"$2\" \"$0\"",
                           taken, written, touch_time(file)});
        });
        step.hold(tool.pid(), traced);
        tool_result_t result = tool.wait();
        ASSERT_TRUE(step.done()) << result.err;
        expect_refused_as_changed(result);
        EXPECT_TRUE(read(eicar_path()) == written + content.substr(written.size())) << "the write is lost";
    }
}

// SIGINT while the cure compares a file of many blocks: the comparison reads
// no further block, the file is left under its name as it was, with nothing
// beside it and not reported, and the command prints the summary and ends
// with 4.
TEST_F(netscan_command_test, an_interrupt_during_the_comparison_ends_it_at_the_next_block)
{
    const std::string content = standin_eicar + std::string(4 << 20, 'x');
    for (bool by_deletion : {false, true}) {
        SCOPED_TRACE(by_deletion ? "removal" : "replacement");
        std::atomic<bool> traced{false};
        prepare_cure_of_a_users_file(by_deletion, traced);
        write(eicar_path(), content);
        tool_process_t tool({"netscan", tree_, "--Cure=yes"}, env());
        const int later_reads = interrupt_comparison(tool.pid(), "eicar.com", traced);
        tool_result_t result = tool.wait();
        ASSERT_GE(later_reads, 0) << result.err;
        EXPECT_EQ(later_reads, 0);
        EXPECT_EQ(result.status, ox::EC_INTERRUPTED_BY_USER) << result.err;
        EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\n"));
        EXPECT_THAT(result.out, Not(HasSubstr(eicar_path())));
        EXPECT_THAT(entries(tree_ + "/sub"), ElementsAre("eicar.com"));
        EXPECT_TRUE(read(eicar_path()) == content) << "the file is not as it was";
    }
}

// root's cure killed while its temporary names hold files (kept or replaced,
// with a name as long as a name can be): each is hidden, named after the file
// it stood for and the tool's cure, so that an administrator can find what a
// killed cure left.
TEST_F(netscan_command_test, what_a_killed_cure_leaves_says_what_it_is)
{
    const std::string sub = tree_ + "/sub";
    const std::string long_name = std::string(250, 'n') + ".com";
    const struct {
        std::string name;
        bool by_deletion;
        // Killed at the entry of the call that takes the name, or at its exit.
        bool at_entry;
        std::string file;
        // What the hidden name holds.
        std::string left;
    } cases[] = {
        {"the replacement written", false, true, "eicar.com", "cured by the stand-in\n"},
        {"the original exchanged out", false, false, "eicar.com", standin_eicar},
        {"the original moved aside", true, false, "eicar.com", standin_eicar},
        {"a long name", false, false, long_name, standin_eicar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(sub);
        fs::create_directories(sub);
        write(sub + "/" + c.file, standin_eicar);
        suite_->ncheck.cure_by_deletion = c.by_deletion;
        std::atomic<bool> traced{false};
        suite_->ncheck.before_cure = [&] { EXPECT_TRUE(wait_until([&] { return traced.load(); })); };

        tool_process_t tool({"netscan", tree_, "--Cure=yes"}, env());
        bool killed = false;
        {
            syscall_stops_t stops(tool.pid(), {SYS_rename, SYS_renameat, SYS_renameat2},
                                  [&](const syscall_stops_t::stop_t& stop) {
                                      if (stop.entry != c.at_entry || !names_taken(stop).count(c.file))
                                          return true;
                                      ::kill(stop.pid, SIGKILL);
                                      killed = true;
                                      return false;
                                  });
            traced = true;
        }
        tool_result_t result = tool.wait();
        ASSERT_TRUE(killed) << result.err;
        EXPECT_EQ(result.status, 128 + SIGKILL);
        std::vector<std::string> names = entries(sub);
        const std::string form = "." + c.file.substr(0, 255 - 19) + ".orvex-cure.";
        std::vector<std::string> hidden;
        for (const std::string& name : names)
            if (name != c.file)
                hidden.push_back(name);
        ASSERT_EQ(hidden.size(), 1u) << testing::PrintToString(names);
        EXPECT_EQ(hidden[0].substr(0, form.size()), form);
        EXPECT_THAT(hidden[0].substr(form.size()), testing::MatchesRegex("[0-9A-Za-z]{6}"));
        EXPECT_EQ(read(sub + "/" + hidden[0]), c.left);
        EXPECT_EQ(names.size(), c.by_deletion ? 1u : 2u);
    }
}

// Deeper than a path can name: read and cured through the descriptors that
// the walk holds.
TEST_F(netscan_command_test, a_file_below_path_max_is_scanned_and_cured)
{
    const std::string name(255, 'n');
    int dir = ::open(tree_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string deep = tree_;
    for (int level = 0; level < 16; ++level, deep += "/" + name) {
        ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
        int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    int file = ::openat(dir, "eicar.com", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::write(file, standin_eicar.data(), standin_eicar.size()), static_cast<ssize_t>(standin_eicar.size()));
    ::close(file);
    suite_->ncheck.set_cured_content("cured by the stand-in\n");

    tool_result_t result = run_tool({"netscan", tree_, "--Cure=yes"}, env());
    EXPECT_EQ(result.status, 0) << result.err.substr(0, 300);
    EXPECT_THAT(result.out, HasSubstr(deep + "/eicar.com - infected with EICAR Test File (NOT a Virus!) (cured)\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, scan errors: 0, threats found: 2, threats neutralized: 2."));
    char cured[64] = {};
    file = ::openat(dir, "eicar.com", O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::read(file, cured, sizeof cured), 22);
    EXPECT_STREQ(cured, "cured by the stand-in\n");
    ::close(file);
    ::close(dir);
    ASSERT_EQ(std::system(("rm -rf " + tree_ + "/" + name).c_str()), 0);
}

// A user's directory that root's walk cannot enter hides nothing: it is a
// scan error, and the exit status says so.
TEST_F(netscan_command_test, a_directory_that_cannot_be_entered_is_a_scan_error)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as nobody needs root";
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    for (const std::string& socket : {suite_->public_path, suite_->ncheck_path})
        fs::permissions(socket, fs::perms::all, fs::perm_options::add);
    fs::create_directories(tree_ + "/locked");
    fs::permissions(tree_ + "/locked", fs::perms::none);
    tool_result_t result = run_tool_as_nobody({"netscan", tree_}, env());
    EXPECT_EQ(result.status, 24) << result.err;
    EXPECT_THAT(result.out, HasSubstr(tree_ + "/locked - opendir: Permission denied\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, scan errors: 1,"));
}

// The scan's time runs from a file's turn with the checker to its last chunk
// handed on, whatever holds the file up: a user's sparse file of 15 TiB (no
// disk used) read faster than the checker takes it, or a checker that takes
// nothing.
TEST_F(netscan_command_test, a_file_ends_at_the_scan_timeout_however_slow_the_checker)
{
    const std::string sparse = tree_ + "/sparse";
    write(sparse, "");
    ASSERT_EQ(::truncate(sparse.c_str(), off_t{15} << 40), 0);
    give_to_nobody(sparse);
    const struct {
        std::string file;
        std::int32_t window;
        std::uint32_t bytes_per_second;
    } cases[] = {
        {sparse, 4 << 20, 4 << 20},
        {tree_ + "/clean.txt", 0, 0},
    };
    const auto limit = std::chrono::seconds(1);
    for (const auto& c : cases) {
        suite_->ncheck.window = c.window;
        suite_->ncheck.bytes_per_second = c.bytes_per_second;
        const auto started = std::chrono::steady_clock::now();
        tool_process_t tool({"netscan", c.file, "--ScanTimeout=1000"}, env());
        tool_result_t result = tool.wait(std::chrono::seconds(60));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, 0) << c.file << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.file + " - " + cf_enum_lex(ox::SE_SCAN_TIMEOUT) + "\n"));
        EXPECT_THAT(result.out, HasSubstr("Scanned objects: 1, scan errors: 1,"));
        // Within the limit and a second, with room for a loaded machine; the
        // 32 MiB that the tool reads ahead would take the checker 8 s more.
        EXPECT_LT(took, limit + std::chrono::seconds(5)) << c.file;
    }
}

// A file's time runs from its turn with the checker: the files that the tool
// reads ahead, at once, are not short of time for waiting behind the others.
TEST_F(netscan_command_test, files_read_ahead_of_a_slow_checker_each_have_the_whole_scan_timeout)
{
    // 50 ms a file, three in the checker at a time: the last of them is
    // handed on some 2 s after it was read, each after a wait of about 50 ms.
    const int file_size = 8 << 10;
    const int files = 40;
    suite_->ncheck.window = 4 * file_size;
    suite_->ncheck.bytes_per_second = 20 * file_size;
    const std::string many = dir_ + "/many";
    fs::create_directories(many);
    for (int i = 0; i < files; ++i)
        write(many + "/" + std::to_string(i), std::string(file_size, 'm'));
    tool_process_t tool({"netscan", many, "--ScanTimeout=500"}, env());
    tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr(cf_enum_lex(ox::SE_SCAN_TIMEOUT))));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: " + std::to_string(files) + ", scan errors: 0,"));
}

TEST_F(netscan_command_test, interrupt_prints_the_summary_and_exits_with_4)
{
    suite_->ncheck.window = 0;
    tool_process_t tool({"netscan", tree_}, env());
    ASSERT_TRUE(wait_until([&] { return !suite_->ncheck.requests().empty(); }));
    ::kill(tool.pid(), SIGINT);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, 4);
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0,"));
}

// A socket's name at `path`, its listener gone.
void make_socket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

// Nobody holding a write lease on their file at `path`, from a child of the
// test, until the lease is dropped: an open for reading that may not block
// fails meanwhile (EWOULDBLOCK).
class lease_t {
public:
    explicit lease_t(const std::string& path)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(end_, O_CLOEXEC) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(end_[1]);
            // The lease's break is signalled to its holder, which keeps it.
            ::signal(SIGIO, SIG_IGN);
            const int fd = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? ::open(path.c_str(), O_RDONLY) : -1;
            const char taken = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
            char ignored;
            if (::write(ready[1], &taken, 1) == 1)
                (void)!::read(end_[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(end_[0]);
        char taken = 'n';
        EXPECT_EQ(::read(ready[0], &taken, 1), 1);
        EXPECT_EQ(taken, 'y');
        ::close(ready[0]);
    }
    ~lease_t()
    {
        ::close(end_[1]);
        if (child_ > 0)
            ::waitpid(child_, nullptr, 0);
    }

private:
    int end_[2] = {-1, -1};
    pid_t child_ = -1;
};

// Nobody's file swapped or held, for the reader's open alone, with what
// nobody has at hand: what the open met is the file's counted error, never
// an unexpected one. A FIFO opens but is no regular file, and a socket fails
// the open (ENXIO); another file, none, or the file leased against readers
// is a changed file. Below a given directory the same is the walk's Warning.
TEST_F(netscan_command_test, a_name_swapped_at_the_readers_open_is_its_counted_error)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "nobody's swaps need root";
    const std::string u = dir_ + "/u";
    fs::create_directories(u + "/d");
    write(u + "/given", "hello");
    write(u + "/d/f", "hello");
    write(u + "/other", "other");
    ASSERT_EQ(::mkfifo((u + "/fifo").c_str(), 0600), 0);
    make_socket(u + "/socket");
    give_to_nobody(u);
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + u).c_str()), 0);
    // The reading waits behind more than the tool reads ahead while the
    // checker grants no window.
    const std::string big = dir_ + "/big";
    write(big, "");
    fs::resize_file(big, 33 << 20);
    // Nobody's moves around the held name: its directory as $0, its name as
    // $1, what takes its place as $2.
    auto nobody_moves = [](const std::string& script, const std::string& instead) {
        return [script, instead](const fs::path& held) {
            run_as_nobody({"sh", "-c", script, held.parent_path(), held.filename(), instead});
        };
    };
    auto swap = [&](const std::string& instead) {
        return std::pair{nobody_moves("mv \"$0/$1\" \"$0/.kept\" && mv \"$2\" \"$0/$1\"", u + "/" + instead),
                         nobody_moves("mv \"$0/$1\" \"$2\" && mv \"$0/.kept\" \"$0/$1\"", u + "/" + instead)};
    };
    std::unique_ptr<lease_t> lease;
    using action_t = std::function<void(const fs::path& held)>;
    const struct {
        std::string given;
        std::string held;
        std::pair<action_t, action_t> at_entry_and_exit;
        int status;
        std::string reported;
    } cases[] = {
        {"given", "given", swap("fifo"), 33, "given - Not a regular file\n"},
        {"given", "given", swap("socket"), 33, "given - Not a regular file\n"},
        {"given", "given", swap("other"), 32, "given - File was changed\n"},
        {"given", "given", {nobody_moves("mv \"$0/$1\" \"$0/.kept\"", ""), nobody_moves("mv \"$0/.kept\" \"$0/$1\"", "")},
         32, "given - File was changed\n"},
        {"given", "given",
         {[&](const fs::path& held) { lease = std::make_unique<lease_t>(held); }, [&](const fs::path&) { lease.reset(); }},
         32, "given - File was changed\n"},
        {"d", "d/f", swap("fifo"), 0, "Not a regular file: \"" + u + "/d/f\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.held << " case " << (&c - cases));
        suite_->ncheck.window = 0;
        const std::size_t earlier = suite_->ncheck.requests().size();
        tool_process_t tool({"netscan", big, u + "/" + c.given}, env());
        const fs::path held = fs::canonical(u) / c.held;
        EXPECT_TRUE(hold_reader_open(
            tool.pid(), held, [&] { c.at_entry_and_exit.first(held); }, [&] { c.at_entry_and_exit.second(held); },
            [&] {
                // A window granted before the checker knows the tool would be lost.
                EXPECT_TRUE(wait_until([&] { return suite_->ncheck.requests().size() > earlier; }));
                suite_->ncheck.grant(64 << 20);
            }));
        const tool_result_t result = tool.wait(std::chrono::seconds(60));
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.reported));
        EXPECT_THAT(result.out, HasSubstr(big + " - Ok\n"));
        EXPECT_THAT(result.out, HasSubstr(c.status ? "Scanned objects: 2, scan errors: 1,"
                                                   : "Scanned objects: 1, scan errors: 0,"));
    }
}

TEST(ncheck_scan, a_file_that_fails_half_way_ends_its_job_and_the_scan_goes_on)
{
    const temp_dir_t temp("ctl-nc");
    const std::string dir = temp.path().string();
    log_capture_t log(cf_log_t::Info);
    {
        standin_ncheck_t checker(dir + "/ncheck");
        boost::asio::io_context io;
        auto connector = oc_ncheck_connector_t::connect(io, dir + "/ncheck", true);
        oc_ncheck_queue_t queue(64, 4, {"/v/bad", "/v/good"}, std::make_shared<failing_source_t>("abcdefgh", "bad"));
        oc_brief_reporter_t reporter;
        auto scan = oc_ncheck_scan_t::start(io, *connector, queue, reporter);
        io.run_for(std::chrono::seconds(30));
        // The checker may still be reading the last request.
        wait_until([&] { return checker.requests().size() >= 9; });
        EXPECT_THAT(summary_of(checker.requests()),
                    ElementsAre("HELLO", "INIT 1", "DATA_CHUNK 1 4", "DATA_CHUNK 1 4", "RESET 1", "INIT 2",
                                "DATA_CHUNK 2 0", "SCAN_REQUEST 2", "RESET 2"));
    }
    EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("Info: /v/bad - read: Input/output error"), "Info: /v/good - Ok",
                                         HasSubstr("Info: Scanned objects: 2, scan errors: 1,")));
}

// Root's cure of a user's tree while the user swaps a directory for a link to
// a root directory: the link is not entered but counted as "Symlink skipped",
// and no file outside is cured.
TEST_F(netscan_command_test, a_directory_swapped_for_a_link_leads_no_cure_out_of_the_tree)
{
    const std::string outside = dir_ + "/outside";
    fs::create_directories(outside);
    write(outside + "/eicar.com", standin_eicar);
    fs::permissions(outside + "/eicar.com", fs::perms::owner_read | fs::perms::owner_write);
    suite_->ncheck.set_cured_content("cured by the stand-in\n");
    const scoped_walk_hook_t hook([&](const std::string& path) {
        if (path != tree_ + "/sub")
            return;
        fs::rename(path, dir_ + "/moved");
        fs::create_symlink(outside, path);
    });
    log_capture_t log(cf_log_t::Info);
    {
        boost::asio::io_context io;
        auto connector = oc_ncheck_connector_t::connect(io, suite_->ncheck_path, true);
        connector->scan_options().set_cure(true);
        oc_ncheck_queue_t queue(0x2000000, 0x100000, {tree_}, std::make_shared<oc_local_file_source_t>(true));
        oc_brief_reporter_t reporter;
        auto scan = oc_ncheck_scan_t::start(io, *connector, queue, reporter);
        io.run_for(std::chrono::seconds(30));
        EXPECT_EQ(queue.walk_status(), ox::EC_PERMISSION_DENIED);
    }
    EXPECT_EQ(read(outside + "/eicar.com"), standin_eicar);
    EXPECT_THAT(log.lines(), testing::UnorderedElementsAre(
                                "Info: " + tree_ + "/clean.txt - Ok", "Info: " + tree_ + "/sub - Symlink skipped",
                                HasSubstr("Info: Scanned objects: 2, scan errors: 1, threats found: 0,")));
}

// A file that never ends (or is huge) ends at the scan's time, as a scan error.
TEST(ncheck_queue, reading_a_file_ends_at_its_time_limit)
{
    class endless_source_t : public oc_file_source_t {
    public:
        void for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks) override
        {
            for (const auto& path : paths)
                callbacks.file(oc_walked_file_t{path, {}, {}, {}});
        }
        std::unique_ptr<oc_file_reader_t> open(const oc_walked_file_t&) override
        {
            struct reader_t : oc_file_reader_t {
                std::size_t read(char* buffer, std::size_t size) override
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    std::fill_n(buffer, size, 'z');
                    return size;
                }
            };
            return std::make_unique<reader_t>();
        }
    };
    oc_ncheck_queue_t queue(1 << 20, 4, {"/v/endless"}, std::make_shared<endless_source_t>(),
                            std::chrono::milliseconds(50));
    // 5 ms a chunk: the end comes after about ten of them.
    std::exception_ptr failure;
    bool ended = false;
    for (int chunks = 0; chunks < 40 && !ended; ++chunks) {
        ASSERT_TRUE(wait_until([&] { return !queue.empty(); }));
        ended = !queue.front().more;
        failure = queue.front().failure;
        queue.pop();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(cf_exception_text(failure), cf_enum_lex(ox::SE_SCAN_TIMEOUT));
}

// The connector and the scan against a network checker played by the test.
class ncheck_client_test : public listening_peer_fixture {
protected:
    using server_t = nc::ServerMessage;

    static server_t reply(server_t::ServerMessageTag tag, std::uint32_t job_id)
    {
        server_t message;
        message.set_tag(tag);
        message.set_job_id(job_id);
        return message;
    }

    // What the client throws at `frame` (bytes of one reply), with or
    // without a scan as its delegate.
    std::exception_ptr thrown_at(const std::string& frame, bool with_scan)
    {
        auto connector = oc_ncheck_connector_t::connect(io_, path(), true);
        accept();
        // Without a window its one file waits: the scan stays open.
        oc_ncheck_queue_t queue(64, 4, {"/v/waiting"}, std::make_shared<failing_source_t>("", "never"));
        oc_brief_reporter_t reporter;
        std::shared_ptr<oc_ncheck_scan_t> scan;
        if (with_scan)
            scan = oc_ncheck_scan_t::start(io_, *connector, queue, reporter);
        std::uint32_t length = frame.size();
        std::string bytes(reinterpret_cast<const char*>(&length), 4);
        bytes += frame;
        boost::asio::write(peer_, boost::asio::buffer(bytes));
        std::exception_ptr thrown = run();
        connector->close();
        peer_.close();
        return thrown;
    }

    static std::string text_of(const std::exception_ptr& thrown)
    {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            return error.what();
        } catch (ox::ErrorCode code) {
            return "code " + std::to_string(code);
        } catch (...) {
        }
        return "";
    }
};

TEST_F(ncheck_client_test, replies_out_of_turn_end_the_scan)
{
    server_t no_report = reply(server_t::SCAN_RESPONSE, 1);
    server_t report = no_report;
    report.mutable_scan_report()->set_object("x");
    server_t chunk = reply(server_t::DATA_CHUNK, 9);
    chunk.set_data("x");
    server_t alarm = reply(server_t::ALARM, 9);
    alarm.mutable_error()->set_code(ox::EC_UNEXPECTED_ERROR);
    server_t no_change;
    no_change.set_tag(server_t::ADJUST_WINDOW);
    const struct {
        std::string frame;
        bool with_scan;
        std::string thrown;
        std::string logged;
    } cases[] = {
        {report.SerializeAsString(), false, "code 11", "Error: RedIdovo: SCAN_RESPONSE: Unexpected IPC message"},
        {no_report.SerializeAsString(), true, "code 12", "Error: RedIdovo: SCAN_RESPONSE: Protocol violation"},
        {report.SerializeAsString(), true, "NCheck: Unexpected ScanReport", ""},
        {chunk.SerializeAsString(), true, "NCheck: Unexpected data chunk", ""},
        {alarm.SerializeAsString(), true, "NCheck: Unexpected alarm", ""},
        {no_change.SerializeAsString(), false, cf_error_text(ox::EC_PROTOCOL_VIOLATION), ""},
        // A tag that names no reply.
        {std::string("\x08\x63", 2), false, "RedIdovo: " + cf_error_text(ox::EC_BAD_MESSAGE_FORMAT), ""},
    };
    for (const auto& c : cases) {
        log_->lines.clear();
        EXPECT_EQ(text_of(thrown_at(c.frame, c.with_scan)), c.thrown);
        std::vector<std::string> errors;
        for (const auto& line : log_->lines)
            if (line.starts_with("Error: "))
                errors.push_back(line);
        EXPECT_EQ(errors, c.logged.empty() ? std::vector<std::string>() : std::vector<std::string>{c.logged})
            << c.thrown;
    }
}

} // namespace
