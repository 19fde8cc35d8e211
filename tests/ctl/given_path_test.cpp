// Root's commands that change files, given paths that a local user leads
// elsewhere: only links that root made where only root may write are followed
// on the way to a given path, and a path that needs any other is skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "common/error.h"
#include "ctl/given_path.h"
#include "ctl/local_file_source.h"
#include "ctl/walk.h"
#include "scoped_walk_hook.h"
#include "syscall_stops.h"
#include "standin_frame.h"
#include "suite_fixture.h"
#include "tests/common/log_capture.h"
#include "tests/support/read_file.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

const uid_t nobody_uid = 65534;

// Root's file "secret/e.com" (0600 in a 0700 directory); nobody's directory
// "u" with nobody's links "x" to that file and "dir" to its directory, and
// root's link "rootlink" to the file; root's link "open/link" to it in a
// directory that everybody may write, as /tmp; root's link "safe/link" in a
// 0755 directory of root's to the tree's "target".
class given_path_test : public suite_fixture {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "another user's links need root";
        suite_fixture::SetUp();
        fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
        fs::create_directory(secret_dir());
        fs::permissions(secret_dir(), fs::perms::owner_all);
        fs::create_directory(dir_ + "/u");
        ASSERT_EQ(::chown((dir_ + "/u").c_str(), nobody_uid, nobody_uid), 0);
        run_as_nobody({"ln", "-s", secret(), dir_ + "/u/x"});
        run_as_nobody({"ln", "-s", secret_dir(), dir_ + "/u/dir"});
        fs::create_symlink(secret(), dir_ + "/u/rootlink");
        fs::create_directory(dir_ + "/open");
        fs::permissions(dir_ + "/open", fs::perms::all | fs::perms::sticky_bit);
        fs::create_symlink(secret(), dir_ + "/open/link");
        fs::create_directory(dir_ + "/safe");
        fs::permissions(dir_ + "/safe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        fs::create_symlink(target(), dir_ + "/safe/link");
    }

    // Root's file and the tree's target, both with `content`.
    void write_files(const std::string& content) const
    {
        write(secret(), content);
        fs::permissions(secret(), fs::perms::owner_read | fs::perms::owner_write);
        write(target(), content);
    }

    std::string secret_dir() const { return dir_ + "/secret"; }
    std::string secret() const { return secret_dir() + "/e.com"; }
    std::string target() const { return tree_ + "/target"; }
    // The given paths that lead to root's file, each through a link that
    // another user has in hand.
    std::vector<std::string> skipped() const
    {
        return {dir_ + "/u/x", dir_ + "/u/dir/e.com", dir_ + "/u/rootlink", dir_ + "/open/link"};
    }

    // Runs root's command `args` over the skipped paths and "safe/link": each
    // skipped one is a scan error, which the exit status tells.
    tool_result_t run_over_given(std::vector<std::string> args) const
    {
        const std::vector<std::string> paths = skipped();
        args.insert(args.end(), paths.begin(), paths.end());
        args.push_back(dir_ + "/safe/link");
        const tool_result_t result = run_tool(args, env());
        EXPECT_EQ(result.status, 24) << args[0] << ": " << result.err;
        return result;
    }
};

// The commands that write a file back: the network checker's cure and the
// mail service's changed message.
TEST_F(given_path_test, no_file_that_a_users_link_leads_to_is_written_back)
{
    suite_->ncheck.set_cured_content("cured by the stand-in\n");
    const struct {
        std::vector<std::string> args;
        std::string content;
        std::string written;
        std::string summary;
    } cases[] = {
        {{"netscan", "--Cure=yes"}, standin_eicar, "cured by the stand-in\n",
         "Scanned objects: 5, scan errors: 4, threats found: 1, threats neutralized: 1."},
        {{"checkmail"}, "Subject: x\n\nstandin-modify\n", "Subject: x\n\nstandin-modified\n",
         "Scanned objects: 5, scan errors: 4,"},
    };
    for (const auto& c : cases) {
        write_files(c.content);
        const tool_result_t result = run_over_given(c.args);
        for (const std::string& path : skipped())
            EXPECT_THAT(result.out, HasSubstr(path + " - Symlink skipped\n")) << c.args[0];
        EXPECT_THAT(result.out, HasSubstr(c.summary)) << c.args[0];
        EXPECT_EQ(read_file(secret()), c.content) << c.args[0];
        EXPECT_EQ(read_file(target()), c.written) << c.args[0];
    }
}

TEST_F(given_path_test, flowscan_with_actions_sends_no_path_that_a_users_link_leads_to)
{
    write_files(standin_eicar);
    const tool_result_t result = run_over_given({"flowscan", "--OnKnownVirus=DELETE"});
    for (const std::string& path : skipped())
        EXPECT_THAT(result.err, HasSubstr("Warning: Symlink skipped: \"" + path + "\"\n"));
    std::set<std::string> sent;
    for (const fc::ClientMessage& message : suite_->fcheck.requests())
        sent.insert(message.flow_path().begin(), message.flow_path().end());
    EXPECT_EQ(sent, std::set<std::string>{target()});
}

// Between the reach of a given path and its walk, a user turns the path, or a
// directory on the way to it, into a link: the walk follows it no more, and
// the path is its "Symlink skipped" scan error, as when the link was there
// before the reach. The user acts while root's walk is in the first path.
TEST_F(given_path_test, a_given_path_that_turns_into_a_link_after_its_reach_is_a_scan_error)
{
    write_files(standin_eicar);
    const std::string first = dir_ + "/first";
    fs::create_directory(first);
    const std::string u = dir_ + "/u";
    run_as_nobody({"mkdir", "-p", u + "/d", u + "/given-dir", u + "/parent/given-dir"});
    run_as_nobody({"touch", u + "/given-file", u + "/d/e.com"});
    const struct {
        std::string given;
        // What nobody does once the path was reached, with "u" as $0 and
        // root's directory as $1.
        std::string swap;
    } cases[] = {
        {u + "/d/e.com", "rm -r \"$0/d\" && ln -s \"$1\" \"$0/d\""},
        {u + "/given-dir", "rmdir \"$0/given-dir\" && ln -s \"$1\" \"$0/given-dir\""},
        {u + "/given-file", "rm \"$0/given-file\" && ln -s \"$1/e.com\" \"$0/given-file\""},
        {u + "/parent/given-dir", "mv \"$0/parent\" \"$0/away\" && ln -s \"$1\" \"$0/parent\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const scoped_walk_hook_t hook([&](const std::string& path) {
            if (path == first)
                run_as_nobody({"sh", "-c", c.swap, u, secret_dir()});
        });
        std::vector<std::string> walked;
        std::vector<std::string> failed;
        oc_walk_callbacks_t callbacks;
        callbacks.file = [&](const oc_walked_file_t& file) { walked.push_back(file.path); };
        callbacks.subtree_failed = [&](const std::string& path, const std::exception_ptr& why) {
            EXPECT_EQ(cf_proto_code_of(why), ox::EC_PERMISSION_DENIED);
            try {
                std::rethrow_exception(why);
            } catch (const std::exception& error) {
                failed.push_back(path + ": " + cf_what(error));
            }
        };
        log_capture_t log(cf_log_t::Warning);
        oc_for_each_file({first, c.given}, callbacks, true);
        EXPECT_THAT(walked, testing::IsEmpty());
        EXPECT_THAT(failed, testing::ElementsAre(c.given + ": Symlink skipped"));
        EXPECT_THAT(log.lines(), testing::IsEmpty());
    }
}

// Later still: the walk has looked at a given directory and not yet opened
// it, or has looked at a given file that the scan has not yet opened, when
// nobody turns it into a link. The open finds the link (ENOTDIR, ELOOP), and
// the path is its "Symlink skipped" scan error too, never a Warning; a given
// file that another one has taken the place of is not scanned either: its
// scan error names it once.
TEST_F(given_path_test, a_given_path_swapped_for_a_link_after_the_walk_looked_at_it_is_a_scan_error)
{
    write_files(standin_eicar);
    const std::string u = dir_ + "/u";
    run_as_nobody({"mkdir", u + "/given-dir"});
    run_as_nobody({"touch", u + "/given-file", u + "/given-dir/f", u + "/other-file"});
    const struct {
        std::string given;
        // What nobody does once the walk looked at the path, with "u" as $0
        // and root's directory as $1.
        std::string swap;
        std::string failed;
        ox::ErrorCode code;
    } cases[] = {
        {u + "/given-dir", "mv \"$0/given-dir\" \"$0/away\" && ln -s \"$1\" \"$0/given-dir\"",
         u + "/given-dir: Symlink skipped", ox::EC_PERMISSION_DENIED},
        {u + "/given-file", "rm \"$0/given-file\" && ln -s \"$1/e.com\" \"$0/given-file\"",
         u + "/given-file: Symlink skipped", ox::EC_PERMISSION_DENIED},
        {u + "/other-file", "rm \"$0/other-file\" && echo other > \"$0/other-file\"",
         u + "/other-file: File was changed", ox::EC_FILE_WAS_CHANGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        auto swap = [&](const std::string& path) {
            if (path == c.given)
                run_as_nobody({"sh", "-c", c.swap, u, secret_dir()});
        };
        // Between the walk's look at the directory and its open.
        const scoped_walk_hook_t hook(swap);
        oc_local_file_source_t source(true);
        std::vector<std::string> failed;
        oc_walk_callbacks_t callbacks;
        // Between the walk's look at the file and the scan's open.
        callbacks.file = [&](const oc_walked_file_t& file) {
            swap(file.path);
            source.open(file);
            ADD_FAILURE() << "opened " << file.path;
        };
        callbacks.subtree_failed = [&](const std::string& path, const std::exception_ptr& why) {
            EXPECT_EQ(cf_proto_code_of(why), c.code);
            failed.push_back(path + ": " + cf_exception_text(why));
        };
        log_capture_t log(cf_log_t::Warning);
        source.for_each_file({c.given}, callbacks);
        EXPECT_THAT(failed, testing::ElementsAre(c.failed));
        EXPECT_THAT(log.lines(), testing::IsEmpty());
    }
}

TEST_F(given_path_test, a_given_path_is_reached_as_the_kernel_resolves_it)
{
    fs::create_symlink("../tree/sub", dir_ + "/safe/relative");
    fs::create_symlink("loop", dir_ + "/safe/loop");
    fs::current_path(dir_);
    const struct {
        std::string given;
        std::string reached;  // "" when refused
        std::string error;
    } cases[] = {
        {"tree/./sub//eicar.com", tree_ + "/sub/eicar.com", ""},
        {dir_ + "/safe/relative/../clean.txt", tree_ + "/clean.txt", ""},
        {dir_ + "/safe/gone", dir_ + "/safe/gone", ""},
        {"/", "/", ""},
        {dir_ + "/u/dir/../x", "", "Symlink skipped"},
        {dir_ + "/safe/loop", "", "lstat: Too many levels of symbolic links"},
        {dir_ + "/gone/e.com", "", "lstat: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string reached, error;
        try {
            reached = oc_reach_given_path(c.given);
        } catch (const std::exception& thrown) {
            error = cf_what(thrown);
        }
        EXPECT_EQ(reached, c.reached) << c.given;
        EXPECT_EQ(error, c.error) << c.given;
    }
}

// A user who swaps a name and a link in a loop has put the name back before
// anything looks at it again: what the open found (ELOOP, or ENOTDIR for a
// directory) is what counts. The walk runs in a child of the test, held at
// the open: nobody puts the link in place at its entry and the name back at
// its exit. A name found a link and no link when it is read is a changed
// name: a given path's scan error, a Warning below one.
TEST_F(given_path_test, a_name_swapped_back_after_its_open_found_a_link_is_still_its_error)
{
    write_files(standin_eicar);
    const std::string u = dir_ + "/u";
    run_as_nobody({"mkdir", "-p", u + "/given-dir", u + "/parent/given-dir", u + "/d"});
    run_as_nobody({"touch", u + "/given-file", u + "/given-dir/f", u + "/parent/given-dir/f", u + "/other"});
    run_as_nobody({"ln", "-s", u + "/other", u + "/given-link"});
    run_as_nobody({"ln", "-s", u + "/other", u + "/d/link"});
    run_as_nobody({"mkdir", u + "/inner"});
    run_as_nobody({"touch", u + "/inner/f"});
    run_as_nobody({"ln", "-s", u + "/other", u + "/to-other"});
    run_as_nobody({"ln", "-s", u + "/inner/f", u + "/to-inner"});
    // A name turned into a link and back, with its directory as $0, the name
    // as $1 and root's directory as $2.
    const std::string to_link = "mv \"$0/$1\" \"$0/kept\" && ln -s \"$2\" \"$0/$1\"";
    const std::string back = "rm \"$0/$1\" && mv \"$0/kept\" \"$0/$1\"";
    // A link turned into a file.
    const std::string to_file = "rm \"$0/$1\" && touch \"$0/$1\"";
    const struct {
        std::string given;
        bool writes_back;
        // The open held: of this name in "u", with these flags and none of `without`.
        std::string name;
        int flags;
        int without;
        std::string at_entry;
        std::string at_exit;
        std::vector<std::string> failed;
        std::vector<std::string> warnings;
    } cases[] = {
        {u + "/given-dir", true, "given-dir", O_DIRECTORY, O_PATH, to_link, back,
         {u + "/given-dir: Symlink skipped (24)"}, {}},
        {u + "/given-file", true, "given-file", O_NONBLOCK, 0, to_link, back,
         {u + "/given-file: Symlink skipped (24)"}, {}},
        {u + "/parent/given-dir", true, "parent", O_DIRECTORY | O_PATH, 0, to_link, back,
         {u + "/parent/given-dir: Symlink skipped (24)"}, {}},
        {u + "/given-link", false, "given-link", O_PATH, O_NOFOLLOW, to_file, "", {u + "/given-link: File was changed (32)"}, {}},
        {u + "/d", false, "d/link", O_PATH, O_NOFOLLOW, to_file, "", {},
         {"Warning: File was changed: \"" + u + "/d/link\""}},
        // The walk has followed a given link to a file when nobody puts
        // another file in that file's place, or moves its directory away.
        {u + "/to-other", false, "to-other", O_PATH, O_NOFOLLOW, "", "rm \"$0/other\" && touch \"$0/other\"",
         {u + "/to-other: Symlink skipped (24)"}, {}},
        {u + "/to-inner", false, "to-inner", O_PATH, O_NOFOLLOW, "", "mv \"$0/inner\" \"$0/gone\"",
         {u + "/to-inner: canonical: No such file or directory: \"" + u + "/inner/f\" (23)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        int go[2], results[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(results, O_CLOEXEC), 0);
        const pid_t walker = ::fork();
        ASSERT_GE(walker, 0);
        if (walker == 0) {
            // Each line: "F" and a failed path, or "W" and a Warning.
            char started;
            if (::read(go[0], &started, 1) != 1)
                ::_exit(1);
            std::string lines;
            log_capture_t log(cf_log_t::Warning);
            oc_local_file_source_t source(c.writes_back);
            oc_walk_callbacks_t callbacks;
            callbacks.file = [&](const oc_walked_file_t& file) { source.open(file); };
            callbacks.subtree_failed = [&](const std::string& path, const std::exception_ptr& why) {
                lines += "F" + path + ": " + cf_exception_text(why) + " (" +
                         std::to_string(cf_proto_code_of(why)) + ")\n";
            };
            source.for_each_file({c.given}, callbacks);
            for (const std::string& line : log.lines())
                lines += "W" + line + "\n";
            const bool written = ::write(results[1], lines.data(), lines.size()) == ssize_t(lines.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(go[0]);
        ::close(results[1]);
        const fs::path held = fs::canonical(u) / c.name;
        bool entered = false, left = false;
        {
            syscall_stops_t stops(walker, {SYS_openat}, [&](const syscall_stops_t::stop_t& stop) {
                const auto flags = static_cast<int>(stop.args[2]);
                std::error_code error;
                const fs::path directory = fs::read_symlink(
                    "/proc/" + std::to_string(walker) + "/fd/" + std::to_string(int(stop.args[0])), error);
                if (error || directory / stop.text(1) != held || (flags & c.flags) != c.flags || (flags & c.without))
                    return true;
                const std::string& script = stop.entry ? c.at_entry : c.at_exit;
                if (!script.empty())
                    run_as_nobody({"sh", "-c", script, held.parent_path(), held.filename(), secret_dir()});
                (stop.entry ? entered : left) = true;
                return stop.entry;
            });
            EXPECT_EQ(::write(go[1], "x", 1), 1);
        }
        ::close(go[1]);
        std::string lines;
        char buffer[4096];
        for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;)
            lines.append(buffer, static_cast<std::size_t>(got));
        ::close(results[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(walker, &status, 0), walker);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(entered && left);
        std::vector<std::string> failed, warnings;
        for (std::size_t begin = 0, end; (end = lines.find('\n', begin)) != std::string::npos; begin = end + 1)
            (lines[begin] == 'F' ? failed : warnings).push_back(lines.substr(begin + 1, end - begin - 1));
        EXPECT_THAT(failed, testing::ElementsAreArray(c.failed));
        EXPECT_THAT(warnings, testing::ElementsAreArray(c.warnings));
    }
}

} // namespace
