// The remote commands' texts and output handling: quoting checked by a real
// shell, listing names checked against a real "ls -b", the reason of an
// error text, and the read of one file into the stand-in network checker.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <boost/asio/io_context.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../common/recording_log.h"
#include "ctl/brief_reporter.h"
#include "ctl/exec_cat.h"
#include "ctl/exec_ls.h"
#include "ctl/ncheck_connector.h"
#include "ctl/remote_shell.h"
#include "standin_ncheck.h"
#include "tests/support/program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Each name tests one quoting hazard: spaces, both quote kinds, expansions, leading dashes, globs,
// shell separators, control characters, backslash escapes and non-ASCII bytes.
const std::vector<std::string> awkward_names = {
    "plain", "with space", "single'quote", "''", "double\"quote", "dollar$HOME", "$(id)", "back`id`tick",
    "back\\slash", "-n", "--", "semi;colon", "star*", "tab\there", "new\nline", "caf\xc3\xa9", "\\101", "bell\a",
};

// Runs the command under /bin/sh -c, expects status 0 and returns its stdout.
std::string run_shell(const std::string& command)
{
    program_result_t result = program_process_t(program_command_t({"/bin/sh", "-c", command})).wait();
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
    return result.out;
}

TEST(remote_shell, a_quoted_path_reaches_the_command_as_one_word_unexpanded)
{
    for (const std::string& name : awkward_names) {
        SCOPED_TRACE(name);
        const std::string path = "/tmp/" + name;
        // printf '%s|' puts a bar after each argument. Output equal to path + "|" therefore proves
        // one word and no expansion.
        EXPECT_EQ(run_shell("printf '%s|' " + oc_shell_quote(path)), path + "|");
    }
    // The quote closes, an escaped quote follows, and the quote reopens.
    EXPECT_EQ(oc_shell_quote("it's"), "'it'\\''s'");
}

// What one listing, fed through its session interface, told its reader.
struct heard_t {
    std::vector<oc_remote_node_t> nodes;
    std::vector<std::string> names;
    std::vector<oc_exec_ls_t::end_t> ends;
};

// Builds a listing with three callbacks: node, each name, and end. It feeds the whole output as
// one chunk on stream 0, then EOF. `after` is the name to resume after.
heard_t listen(const std::string& path, const std::string& output, const std::string& after = "")
{
    heard_t heard;
    oc_exec_ls_t ls(path, after,
                    {[&](const oc_exec_ls_t&, const oc_remote_node_t& node) {
                         heard.nodes.push_back(node);
                         return true;
                     },
                     [&](const std::string& name) {
                         heard.names.push_back(name);
                         return true;
                     },
                     [&](const oc_exec_ls_t&, oc_exec_ls_t::end_t how) { heard.ends.push_back(how); }});
    // Calls go through the delegate base, just as a session would make them.
    oc_ssh_session_pool_t::session_t::delegate_t& session = ls;
    session.handle_data(output.data(), output.size(), 0);
    session.handle_eof();
    return heard;
}

// Formats the device and inode as "dev:ino" to compare with the identity a listing reports.
std::string identity_of(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// The expected names are sorted with std::sort. The listing must therefore give them in the same
// byte order and byte for byte, including the symlink's name.
TEST(remote_shell, the_listing_command_types_what_a_path_leads_to_and_gives_each_name_byte_for_byte)
{
    temp_dir_t temp("rls-");
    // The listed directory's own name is awkward too: the command names it once.
    const std::string dir = temp.path().string() + "/it's \"$(id)\" `id`";
    fs::create_directory(dir);
    std::vector<std::string> names;
    for (const std::string& name : awkward_names) {
        std::ofstream(dir + "/" + name) << "x";
        names.push_back(name);
    }
    fs::create_symlink("/proc/version", dir + "/version");
    names.push_back("version");
    std::sort(names.begin(), names.end());

    // A real shell runs the listing command, and listen parses what it printed.
    const heard_t listed = listen(dir, run_shell(oc_listing_command(dir)));
    ASSERT_EQ(listed.nodes.size(), 1u);
    EXPECT_EQ(listed.nodes[0].kind, oc_remote_node_t::directory);
    EXPECT_EQ(listed.nodes[0].identity, identity_of(dir));
    EXPECT_FALSE(listed.nodes[0].file_system.empty());
    EXPECT_EQ(listed.names, names);
    EXPECT_THAT(listed.ends, ElementsAre(oc_exec_ls_t::end_t::complete));

    // A file is typed by what its link leads to.
    const heard_t link = listen(dir + "/version", run_shell(oc_listing_command(dir + "/version")));
    ASSERT_EQ(link.nodes.size(), 1u);
    EXPECT_EQ(link.nodes[0].kind, oc_remote_node_t::file);
    EXPECT_EQ(link.nodes[0].file_system, "proc");
    EXPECT_THAT(link.names, IsEmpty());
    // /dev/null is neither a file nor a directory, so it is typed other.
    const heard_t device = listen("/dev/null", run_shell(oc_listing_command("/dev/null")));
    ASSERT_EQ(device.nodes.size(), 1u);
    EXPECT_EQ(device.nodes[0].kind, oc_remote_node_t::other);

    // CR LF line ends read as LF; a resumed listing gives the names after its mark.
    const heard_t resumed = listen("/", "1:2 directory\r\next2/ext3\r\netc\r\nopt\r\nusr\r\n", "etc");
    EXPECT_THAT(resumed.names, ElementsAre("opt", "usr"));
    // Joining at the root gives no doubled slash.
    EXPECT_EQ(oc_listed_path("/", "etc"), "/etc");
    EXPECT_EQ(oc_listed_path("/a", "b"), "/a/b");
}

// The cases pin the rule. The trimmed last colon-separated part is the reason. If that part has a
// comma or is empty, the whole trimmed text is kept.
TEST(remote_shell, the_reason_of_an_error_text_is_its_last_part)
{
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"cat: /a/b: Permission denied\n", "Permission denied"},
        {"ls: cannot access '/x: y': No such file or directory\n", "No such file or directory"},
        {"Killed\n", "Killed"},
        {"  two words  \n", "two words"},
        {"cat: /a: reason, with comma\n", "cat: /a: reason, with comma"},
        {"trailing colon:\n", "trailing colon:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oc_stderr_reason(c.text), c.reason) << c.text;
}

// One "cat" fed through its session interface, against the stand-in checker.
class exec_cat_test : public testing::Test {
protected:
    // Only Info lines and above are recorded. The destructor puts the level back to Debug.
    exec_cat_test()
    {
        cf_log_t::level_ = cf_log_t::Info;
        cf_set_log(log_);
    }
    ~exec_cat_test() override { cf_log_t::level_ = cf_log_t::Debug; }

    std::unique_ptr<oc_exec_cat_t> cat(const std::string& path)
    {
        // Each reader gets identity "1:2" and no delay. data_done_ records the job ids handed on,
        // and errors go to the reporter as path lines.
        return std::make_unique<oc_exec_cat_t>(path, "1:2", std::chrono::milliseconds(0), connector_, reporter_,
                                               [this](std::uint32_t id) { data_done_.push_back(id); },
                                               [this, path](const std::exception_ptr& why) { reporter_->error(path, why); });
    }
    static oc_ssh_session_pool_t::session_t::delegate_t& session_side(oc_exec_cat_t& cat) { return cat; }
    // Polls io_ to run pending handlers. Then it renders each request the checker got as "TAG job
    // size", with "-" when there is no job and no size when there is no data.
    std::vector<std::string> sent()
    {
        io_.poll();
        std::vector<std::string> tags;
        for (const nc::ClientMessage& m : checker_.requests())
            tags.push_back(nc::ClientMessage::ClientMessageTag_Name(m.tag()) + " "
                           + (m.has_job_id() ? std::to_string(m.job_id()) : "-")
                           + (m.has_data() ? " " + std::to_string(m.data().size()) : ""));
        return tags;
    }

    temp_dir_t dir_{"rcat-"};
    standin_ncheck_t checker_{dir_.path().string() + "/ncheck"};
    boost::asio::io_context io_;
    std::shared_ptr<oc_ncheck_connector_t> connector_ =
        oc_ncheck_connector_t::connect(io_, dir_.path().string() + "/ncheck", false);
    std::shared_ptr<oc_reporter_t> reporter_ = std::make_shared<oc_brief_reporter_t>();
    std::shared_ptr<recording_log_t> log_ = std::make_shared<recording_log_t>();
    std::vector<std::uint32_t> data_done_;
};

// Both chunks go to job 1. data_done_ gets the id only after close. A good file is handed on, not
// reported, so the log stays empty.
TEST_F(exec_cat_test, the_whole_content_goes_to_one_job_and_is_handed_on_at_the_end)
{
    auto reader = cat("/r/file");
    EXPECT_EQ(reader->priority(), 1000);
    session_side(*reader).handle_data("abc", 3, 0);
    session_side(*reader).handle_data("de", 2, 0);
    session_side(*reader).handle_eof();
    session_side(*reader).handle_exit_status(0);
    session_side(*reader).handle_close({});
    reader.reset();
    EXPECT_THAT(data_done_, ElementsAre(1u));
    // The checker receives frames asynchronously, so the test waits until four have arrived.
    ASSERT_TRUE(wait_until([&] { return sent().size() >= 4; }));
    EXPECT_THAT(sent(), ElementsAre("HELLO -", "INIT 1", "DATA_CHUNK 1 3", "DATA_CHUNK 1 2"));
    EXPECT_THAT(log_->lines, IsEmpty());
}

// Stream 1 carries the 32 bytes of error text. Since data already opened a job, the job is reset
// and the path is reported as an IO error.
TEST_F(exec_cat_test, a_read_error_after_data_resets_the_job_and_is_reported)
{
    auto reader = cat("/r/bad");
    session_side(*reader).handle_data("abc", 3, 0);
    session_side(*reader).handle_data("cat: /r/bad: Input/output error\n", 32, 1);
    // The channel closes without EOF: finished once all the same.
    session_side(*reader).handle_close({});
    reader.reset();
    EXPECT_THAT(data_done_, IsEmpty());
    ASSERT_TRUE(wait_until([&] { return sent().size() >= 4; }));
    EXPECT_THAT(sent(), ElementsAre("HELLO -", "INIT 1", "DATA_CHUNK 1 3", "RESET 1"));
    EXPECT_THAT(log_->lines, ElementsAre("Info: /r/bad - IO error"));
}

// Neither reader opens a job: one got only error text and the other no data. So the checker sees
// nothing but the marker, and both outcomes are logged.
TEST_F(exec_cat_test, an_unreadable_or_empty_file_needs_no_checker)
{
    auto unreadable = cat("/r/secret");
    session_side(*unreadable).handle_data("cat: /r/secret: Permission denied\n", 34, 1);
    session_side(*unreadable).handle_eof();
    session_side(*unreadable).handle_exit_status(0);
    session_side(*unreadable).handle_close({});
    auto empty = cat("/r/empty");
    session_side(*empty).handle_eof();
    session_side(*empty).handle_exit_status(0);
    session_side(*empty).handle_close({});
    // A marker: whatever the readers sent has arrived before it.
    connector_->reset_job(99);
    ASSERT_TRUE(wait_until([&] { return sent().size() >= 2; }));
    EXPECT_THAT(sent(), ElementsAre("HELLO -", "RESET 99"));
    EXPECT_THAT(log_->lines, ElementsAre("Info: /r/secret - IO error", "Info: /r/empty - Ok"));
}

// The exit report comes after the end of the output, and only a status of 0
// says that the reading ended well: a remote session killed whole (its
// reader and shell at once) leaves nothing behind to write an error, and
// what it sent of the file is not the file.
TEST_F(exec_cat_test, a_reading_that_ends_otherwise_than_with_status_0_is_a_read_error)
{
    using delegate_t = oc_ssh_session_pool_t::session_t::delegate_t;
    // Each case gives one way the exit can be reported, whether that counts as a good end, and the
    // error_text it yields.
    const struct {
        std::string name;
        std::function<void(delegate_t&)> exit;
        bool ends_well;
        std::string error_text;
    } cases[] = {
        {"status-0", [](delegate_t& d) { d.handle_exit_status(0); }, true, "exited with status 0"},
        {"status-1", [](delegate_t& d) { d.handle_exit_status(1); }, false, "exited with status 1"},
        {"killed", [](delegate_t& d) { d.handle_exit_signal("KILL", false, ""); }, false, "signal KILL received"},
        {"dumped", [](delegate_t& d) { d.handle_exit_signal("SEGV", true, ""); }, false,
         "signal SEGV received(core dumped)"},
        {"unreported", [](delegate_t&) {}, false, "No exit status"},
    };
    std::vector<std::string> resets;
    std::uint32_t job = 0;
    for (const auto& c : cases) {
        const bool ends_well = c.ends_well;
        // Each case runs with content and without. Each non-empty run opens the next job id, which
        // `job` tracks.
        for (const std::string content : {"abc", ""}) {
            const std::string path = "/r/" + c.name + (content.empty() ? "-empty" : "");
            SCOPED_TRACE(path);
            log_->lines.clear();
            data_done_.clear();
            auto reader = cat(path);
            if (!content.empty()) {
                session_side(*reader).handle_data(content.data(), content.size(), 0);
                ++job;
            }
            session_side(*reader).handle_eof();
            c.exit(*reader);
            EXPECT_EQ(reader->error_text(), c.error_text);
            // Nothing is decided before the channel closes.
            EXPECT_THAT(data_done_, IsEmpty());
            EXPECT_THAT(log_->lines, IsEmpty());
            session_side(*reader).handle_close({});
            reader.reset();
            // Only a good end with content is handed on. Any other end is logged: an empty good
            // file as Ok, a bad end as IO error. A bad end with content must also reset its job.
            if (ends_well && !content.empty()) {
                EXPECT_THAT(data_done_, ElementsAre(job));
                EXPECT_THAT(log_->lines, IsEmpty());
                continue;
            }
            EXPECT_THAT(data_done_, IsEmpty());
            EXPECT_THAT(log_->lines, ElementsAre("Info: " + path + (ends_well ? " - Ok" : " - IO error")));
            if (!content.empty())
                resets.push_back("RESET " + std::to_string(job));
        }
    }
    // A marker: whatever the readers sent has arrived before it.
    connector_->reset_job(99);
    ASSERT_TRUE(wait_until([&] { return !sent().empty() && sent().back() == "RESET 99"; }));
    // Only the RESETs are collected, and their order must match the order of the bad endings.
    std::vector<std::string> got;
    for (const std::string& tag : sent())
        if (tag.starts_with("RESET "))
            got.push_back(tag);
    resets.push_back("RESET 99");
    EXPECT_EQ(got, resets);
}

// The session fails after data, and destroying the reader must reset job 1 rather than hand it on.
TEST_F(exec_cat_test, a_reader_that_goes_with_its_job_open_resets_it)
{
    auto reader = cat("/r/cut");
    session_side(*reader).handle_data("abc", 3, 0);
    session_side(*reader).handle_error(make_error_code(boost::system::errc::connection_reset), {});
    reader.reset();
    ASSERT_TRUE(wait_until([&] { return sent().size() >= 4; }));
    EXPECT_THAT(sent(), ElementsAre("HELLO -", "INIT 1", "DATA_CHUNK 1 3", "RESET 1"));
    EXPECT_THAT(data_done_, IsEmpty());
}

} // namespace
