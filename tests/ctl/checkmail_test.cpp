// orvex-ctl checkmail against the stand-in mail service, and the mail scan's
// limits against a mail service played by the test.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../common/recording_log.h"
#include "common/enum_lex.h"
#include "common/rule_parse.h"
#include "ctl/brief_reporter.h"
#include "ctl/commands/checkmail_cmd.h"
#include "ctl/maild_connector.h"
#include "ctl/maild_scan.h"
#include "ctl/ncheck_queue.h"
#include "cure_step.h"
#include "failing_source.h"
#include "held_reader_open.h"
#include "peer_fixture.h"
#include "standin_frame.h"
#include "suite_fixture.h"
#include "syscall_stops.h"
#include "tests/support/wait_until.h"
#include "tool_process.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

using client_t = md::ClientMessage;

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ox::RuleSet rules_of(const std::string& text)
{
    ox::RuleSet rules;
    cf_rule_parse(text, rules);
    return rules;
}

class checkmail_command_test : public suite_fixture {
protected:
    void SetUp() override
    {
        suite_fixture::SetUp();
        mail_ = dir_ + "/mail";
        std::filesystem::create_directories(mail_);
    }

    std::string mail_;
};

TEST_F(checkmail_command_test, each_message_gets_its_verdict_and_a_changed_one_replaces_its_file)
{
    write(mail_ + "/1-clean.eml", "Subject: hi\n\nhello\n");
    write(mail_ + "/2-infected.eml", standin_eicar);
    write(mail_ + "/3-changed.eml", "Subject: x\n\nstandin-modify\n");
    ::chmod((mail_ + "/3-changed.eml").c_str(), 0604);
    tool_result_t result =
        run_tool({"checkmail", mail_ + "/1-clean.eml", mail_ + "/2-infected.eml", mail_ + "/3-changed.eml", "-t",
                  "a@x", "-t", "b@x", "--Rcpt=c@x", "-f", "from@x"},
                 env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(mail_ + "/1-clean.eml - Ok\n" + mail_ +
                                      "/2-infected.eml - Reject: infected with EICAR Test File (NOT a Virus!)\n" +
                                      mail_ + "/3-changed.eml - Modified\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, scan errors: 0, threats found: 2, threats neutralized: 1."));
    EXPECT_EQ(read(mail_ + "/3-changed.eml"), "Subject: x\n\nstandin-modified\n");
    struct stat status;
    ASSERT_EQ(::stat((mail_ + "/3-changed.eml").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mail_), {}), 3);

    // A data CHECK and the closing one per message, serials from 0; the
    // closing one carries the envelope in order and the default rule set.
    std::vector<client_t> sent = suite_->maild.requests();
    ASSERT_EQ(sent.size(), 6u);
    const ox::RuleSet plain = rules_of(oc_checkmail_cmd_t::plain_rules);
    for (std::uint32_t serial = 0; serial < 3; ++serial) {
        const client_t& data = sent[2 * serial];
        const client_t& closing = sent[2 * serial + 1];
        EXPECT_EQ(data.serial(), serial);
        EXPECT_TRUE(data.has_data());
        EXPECT_FALSE(data.has_rule_set());
        EXPECT_EQ(closing.serial(), serial);
        EXPECT_FALSE(closing.has_data());
        EXPECT_THAT(closing.envelope_rcpt(), ElementsAre("a@x", "b@x", "c@x"));
        EXPECT_EQ(closing.envelope_from(), "from@x");
        EXPECT_FALSE(closing.has_helostring());
        EXPECT_FALSE(closing.has_socket());
        EXPECT_TRUE(closing.block_unchecked());
        EXPECT_EQ(closing.rule_set().SerializeAsString(), plain.SerializeAsString());
    }
}

// Every name of a message is a message of its own: each gets the changed
// message, although writing the first moved the change time of the others.
TEST_F(checkmail_command_test, every_name_of_a_changed_message_gets_it)
{
    write(mail_ + "/m.eml", "Subject: x\n\nstandin-modify\n");
    std::filesystem::create_hard_link(mail_ + "/m.eml", mail_ + "/copy.eml");
    tool_result_t result = run_tool({"checkmail", mail_}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, Not(HasSubstr("changed message not written")));
    for (const std::string name : {"/m.eml", "/copy.eml"}) {
        EXPECT_THAT(result.out, HasSubstr(mail_ + name + " - Modified\n"));
        EXPECT_EQ(read(mail_ + name), "Subject: x\n\nstandin-modified\n");
    }
}

TEST_F(checkmail_command_test, the_rule_set_is_the_given_one_or_a_default_by_antispam)
{
    const std::string message = mail_ + "/m.eml";
    write(message, "hello\n");
    const struct {
        std::vector<std::string> rules;
        bool antispam;
        std::string expected;
    } cases[] = {
        {{}, true, oc_checkmail_cmd_t::antispam_rules},
        {{}, false, oc_checkmail_cmd_t::plain_rules},
        {{"-r", "REJECT"}, true, "REJECT"},
    };
    for (const auto& c : cases) {
        // The old suite goes first: it removes its sockets' files.
        suite_.reset();
        suite_ = std::make_unique<fake_suite_t>(dir_);
        suite_->antispam_installed = c.antispam;
        std::vector<std::string> args = {"checkmail", message, "-d", "-c", "192.0.2.7:25", "--Helo=mx"};
        args.insert(args.end(), c.rules.begin(), c.rules.end());
        tool_result_t result = run_tool(args, env());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(message + " - "));
        if (c.rules.empty()) {
            EXPECT_THAT(result.out + result.err, HasSubstr("Use default rule set:\n" + c.expected));
        } else {
            EXPECT_THAT(result.out + result.err, Not(HasSubstr("Use default rule set:")));
        }
        // Information on the components is asked for only when a default is needed.
        bool subscribed = false;
        for (const auto& request : suite_->daemon_requests())
            subscribed |= request.tag() == ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO;
        EXPECT_EQ(subscribed, c.rules.empty());
        std::vector<client_t> sent = suite_->maild.requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1].rule_set().SerializeAsString(), rules_of(c.expected).SerializeAsString());
        EXPECT_EQ(sent[1].helostring(), "mx");
        EXPECT_EQ(sent[1].socket().address(), "192.0.2.7");
        EXPECT_EQ(sent[1].socket().port(), 25u);
    }
}

TEST_F(checkmail_command_test, a_message_refused_half_way_is_never_checked_or_written)
{
    // Refused in its first chunk; checked whole it would come back changed.
    const std::string refused = mail_ + "/refused.eml";
    const std::string content = "standin-alarm" + std::string(2 << 20, 'r') + "standin-modify";
    write(refused, content);
    write(mail_ + "/clean.eml", "hello\n");
    tool_result_t result = run_tool({"checkmail", refused, mail_ + "/clean.eml", refused}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    // Given twice, scanned once.
    EXPECT_THAT(result.out, HasSubstr(refused + " - Permission denied\n" + mail_ + "/clean.eml - Ok\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1,"));
    EXPECT_EQ(read(refused), content);
    // Whatever was sent before the refusal arrived, a message that was closed
    // was closed whole.
    std::map<std::uint32_t, std::size_t> sizes;
    for (const client_t& request : suite_->maild.requests()) {
        if (request.has_data()) {
            sizes[request.serial()] += request.data().size();
        } else {
            EXPECT_THAT(sizes[request.serial()], testing::AnyOf(content.size(), 6u));
        }
    }
}

// Mail is delivered into a user's mailbox while it is checked: the changed
// message, built from what was read, does not replace the mailbox, and the
// delivered mail stays.
TEST_F(checkmail_command_test, a_message_written_to_after_it_was_read_is_not_replaced)
{
    const std::string mailbox = mail_ + "/mbox";
    const std::string content = "Subject: x\n\nstandin-modify\n";
    write(mailbox, content);
    give_to_nobody(mailbox);
    suite_->maild.before_verdict = [&] { append_as_nobody(mailbox, "From b@x\n\ndelivered meanwhile\n"); };
    tool_result_t result = run_tool({"checkmail", mailbox}, env());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(mailbox + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
    EXPECT_THAT(result.out, HasSubstr("scan errors: 1,"));
    EXPECT_THAT(result.err,
                HasSubstr("File changed while it was checked, changed message not written: \"" + mailbox + "\""));
    EXPECT_EQ(read(mailbox), content + "From b@x\n\ndelivered meanwhile\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mail_), {}), 1);
}

// The owner of a mailbox moves the name that holds it while the tool, held
// at the exit of the exchange, has the changed message under the mailbox's
// name: the message is not written, the Warning says where the mailbox is,
// and the next message is still written.
TEST_F(checkmail_command_test, a_mailbox_moved_during_its_write_back_fails_alone)
{
    const std::string mailbox = mail_ + "/m.eml";
    const std::string next = mail_ + "/n.eml";
    const std::string content = "Subject: x\n\nstandin-modify\n";
    write(mailbox, content);
    write(next, content);
    give_to_nobody(mailbox);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(mail_.c_str(), 65534, 65534), 0);
    }
    std::atomic<bool> traced{false};
    suite_->maild.before_verdict = [&] { EXPECT_TRUE(wait_until([&] { return traced.load(); })); };
    tool_process_t tool({"checkmail", mailbox, next}, env());
    bool acted = false;
    {
        syscall_stops_t stops(tool.pid(), {SYS_renameat2}, [&](const syscall_stops_t::stop_t& stop) {
            const std::string from = stop.text(1), to = stop.text(3);
            if (stop.entry || (from != "m.eml" && to != "m.eml"))
                return true;
            run_as_nobody({"mv", mail_ + "/" + (from == "m.eml" ? to : from), mailbox + ".kept"});
            acted = true;
            return false;
        });
        traced = true;
    }
    tool_result_t result = tool.wait();
    ASSERT_TRUE(acted) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Warning: Changed message not written: rename: "));
    EXPECT_THAT(result.err, HasSubstr("; the original is at \"" + std::filesystem::canonical(mail_).string() +
                                      "/m.eml.kept\"\n"));
    EXPECT_THAT(result.out, HasSubstr(mailbox + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
    EXPECT_THAT(result.out, HasSubstr(next + " - Modified\n"));
    EXPECT_EQ(read(mailbox + ".kept"), content);
    EXPECT_EQ(read(next), "Subject: x\n\nstandin-modified\n");
}

// Each step of root's write-back of a user's changed mailbox fails in turn
// (as a cure's steps do in netscan): each is that mailbox's counted write
// error with a Warning naming the step and the path it concerned, the
// mailbox stays as it was with no temporary file beside it, and root's next
// mailbox, in another directory, is still written.
// A mailbox swapped for nobody's FIFO for the reader's open alone is that
// mailbox's counted error, never an unexpected one.
TEST_F(checkmail_command_test, a_fifo_swapped_in_at_the_readers_open_is_the_mailboxs_counted_error)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "nobody's swaps need root";
    const std::string u = dir_ + "/u";
    std::filesystem::create_directories(u);
    const std::string mailbox = u + "/m.eml";
    write(mailbox, "Subject: hi\n\nhello\n");
    ASSERT_EQ(::mkfifo((u + "/fifo").c_str(), 0600), 0);
    give_to_nobody(u);
    ASSERT_EQ(std::system(("chown -R 65534:65534 " + u).c_str()), 0);
    // The reading waits behind what the tool reads ahead and keeps unsent
    // while the service holds its first verdict.
    const std::string first = mail_ + "/1.eml";
    const std::string big = mail_ + "/2.eml";
    write(first, "Subject: hi\n\nhello\n");
    write(big, "");
    std::filesystem::resize_file(big, 80 << 20);
    std::atomic<bool> released{false};
    suite_->maild.before_verdict = [&] { EXPECT_TRUE(wait_until([&] { return released.load(); })); };
    tool_process_t tool({"checkmail", first, big, mailbox}, env());
    const std::filesystem::path held = std::filesystem::canonical(mailbox);
    auto run = [&](const std::string& script) { run_as_nobody({"sh", "-c", script, u}); };
    EXPECT_TRUE(hold_reader_open(
        tool.pid(), held, [&] { run("mv \"$0/m.eml\" \"$0/kept\" && mv \"$0/fifo\" \"$0/m.eml\""); },
        [&] { run("mv \"$0/m.eml\" \"$0/fifo\" && mv \"$0/kept\" \"$0/m.eml\""); }, [&] { released = true; }));
    const tool_result_t result = tool.wait(std::chrono::seconds(60));
    EXPECT_EQ(result.status, 33) << result.err;
    EXPECT_THAT(result.out, HasSubstr(mailbox + " - Not a regular file\n"));
    EXPECT_THAT(result.out, HasSubstr("Scanned objects: 3, scan errors: 1,"));
}

TEST_F(checkmail_command_test, each_failed_step_of_a_write_back_fails_that_mailbox_alone)
{
    using step_t = cure_step_t::step_t;
    const std::string home = mail_ + "/home";
    const std::string user_dir = home + "/box";
    const std::string away = home + "/away";
    const std::string mailbox = user_dir + "/m.eml";
    const std::string next = mail_ + "/n.eml";
    const std::string content = "Subject: x\n\nstandin-modify\n";
    const std::string replacement = "\"" + user_dir + "/.m.eml.orvex-cure.";
    const struct {
        std::string name;
        step_t step;
        int error;
        // What follows "Changed message not written: " in the Warning.
        std::string warning;
    } cases[] = {
        {"creation, file system full", step_t::create, ENOSPC, "open: No space left on device: " + replacement},
        {"creation, directory removed", step_t::create, 0, "open: No such file or directory: " + replacement},
        {"writing", step_t::write, ENOSPC, "write: No space left on device: " + replacement},
        {"owner", step_t::chown, EPERM, "chown: Operation not permitted: " + replacement},
        {"mode", step_t::chmod, EPERM, "chmod: Operation not permitted: " + replacement},
        {"last look", step_t::look, EIO, "lstat: Input/output error: \"" + mailbox + "\"\n"},
        {"exchange", step_t::exchange, EIO, "rename: Input/output error: " + replacement},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(user_dir);
        std::filesystem::create_directories(away);
        write(mailbox, content);
        write(next, content);
        give_to_nobody(mailbox);
        if (::geteuid() == 0) {
            ASSERT_EQ(std::system(("chown -R 65534:65534 " + home).c_str()), 0);
        }
        std::atomic<bool> traced{false};
        suite_->maild.before_verdict = [&] { EXPECT_TRUE(wait_until([&] { return traced.load(); })); };
        tool_process_t tool({"checkmail", mailbox, next}, env());
        cure_step_t step(c.step, "m.eml", c.error, c.error ? std::function<void()>() : [&] {
            run_as_nobody({"sh", "-c", "mv \"$0\" \"$1\" && rmdir \"$2\"", mailbox, away, user_dir});
        });
        step.hold(tool.pid(), traced);
        tool_result_t result = tool.wait();
        ASSERT_TRUE(step.done()) << result.err;
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr(mailbox + " - " + cf_enum_lex(ox::SE_WRITE_ERROR) + "\n"));
        EXPECT_THAT(result.out, HasSubstr(next + " - Modified\n"));
        EXPECT_THAT(result.out, HasSubstr("Scanned objects: 2, scan errors: 1,"));
        EXPECT_THAT(result.err, HasSubstr("Warning: Changed message not written: " + c.warning));
        if (c.error) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(user_dir), {}), 1);
            EXPECT_EQ(read(mailbox), content);
        } else {
            EXPECT_FALSE(std::filesystem::exists(user_dir));
            EXPECT_EQ(read(away + "/m.eml"), content);
        }
        EXPECT_EQ(read(next), "Subject: x\n\nstandin-modified\n");
    }
}

// SIGINT while the write back compares a mailbox of many blocks with what was
// checked: the comparison reads no further block, the mailbox stays as it was
// with nothing beside it, and the command prints the summary and ends with 4.
TEST_F(checkmail_command_test, an_interrupt_during_the_comparison_of_a_mailbox_ends_the_command)
{
    const std::string mailbox = mail_ + "/m.eml";
    const std::string content = "Subject: x\n\nstandin-modify\n" + std::string(4 << 20, 'x');
    write(mailbox, content);
    std::atomic<bool> traced{false};
    suite_->maild.before_verdict = [&] { EXPECT_TRUE(wait_until([&] { return traced.load(); })); };
    tool_process_t tool({"checkmail", mailbox}, env());
    const int later_reads = interrupt_comparison(tool.pid(), "m.eml", traced);
    tool_result_t result = tool.wait();
    ASSERT_GE(later_reads, 0) << result.err;
    EXPECT_EQ(later_reads, 0);
    EXPECT_EQ(result.status, ox::EC_INTERRUPTED_BY_USER) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0,"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mail_), {}), 1);
    EXPECT_TRUE(read(mailbox) == content) << "the mailbox is not as it was";
}

// An interrupt before the check starts prints the summary and ends with 4; a
// `Rules` or `Connect` value that cannot be read ends the command before the
// daemon is asked.
TEST_F(checkmail_command_test, an_interrupt_ends_with_4_and_unreadable_values_end_before_connecting)
{
    const std::string message = mail_ + "/m.eml";
    write(message, "hello\n");
    suite_->withhold_services = true;
    tool_process_t tool({"checkmail", message}, env());
    ASSERT_TRUE(wait_until([&] {
        for (const auto& request : suite_->daemon_requests())
            if (request.tag() == ox::Public2VadodorMessage::GET_MAILD_REQUEST)
                return true;
        return false;
    }));
    ::kill(tool.pid(), SIGINT);
    tool_result_t result = tool.wait();
    EXPECT_EQ(result.status, ox::EC_INTERRUPTED_BY_USER) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Scan interrupted: Interrupted by user\nScanned objects: 0, scan errors: 0,"));
    EXPECT_TRUE(suite_->maild.requests().empty());

    const std::size_t asked = suite_->daemon_requests().size();
    const struct {
        std::string option;
        int status;
        std::string error;
    } unreadable[] = {
        {"--Rules=threat_category in (KnownVirus : REJECT", ox::EC_INVALID_OPTION_VALUE,
         "Error: syntax error: \":\": Invalid option value\n"},
        {"--Connect=not an address", ox::EC_INVALID_OPTION_VALUE, "Error: Invalid option value\n"},
    };
    for (const auto& c : unreadable) {
        result = run_tool({"checkmail", message, c.option}, env());
        EXPECT_EQ(result.status, c.status) << c.option;
        EXPECT_EQ(result.err, c.error) << c.option;
        EXPECT_EQ(result.out, "") << c.option;
    }
    EXPECT_EQ(suite_->daemon_requests().size(), asked);
}

TEST_F(checkmail_command_test, without_a_path_both_commands_refuse_to_start)
{
    for (const char* command : {"checkmail", "netscan"}) {
        tool_result_t result = run_tool({command}, env());
        EXPECT_EQ(result.status, 125);
        EXPECT_EQ(result.err, "Error: scan path not given\n");
    }
    EXPECT_TRUE(suite_->daemon_requests().empty());
}

// The mail scan against a mail service played by the test, on files of a
// source without a disk.
class maild_scan_test : public listening_peer_fixture {
protected:
    void start(std::vector<std::string> paths, std::shared_ptr<oc_file_source_t> source, std::uint32_t chunk_size)
    {
        connector_ = oc_maild_connector_t::connect(io_, path());
        accept();
        queue_ = std::make_unique<oc_ncheck_queue_t>(1 << 20, chunk_size, std::move(paths), std::move(source));
        scan_ = oc_maild_scan_t::start(io_, *connector_, *queue_, reporter_, ox::RuleSet(), oc_envelope_t());
    }

    // Runs the loop until the played service has `count` more requests, then
    // briefly on, and returns every request that arrived.
    std::vector<client_t> requests(std::size_t count)
    {
        std::vector<client_t> got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            io_.restart();
            io_.run_for(std::chrono::milliseconds(10));
            take_readable(got);
        }
        io_.restart();
        io_.run_for(std::chrono::milliseconds(100));
        take_readable(got);
        return got;
    }

    void take_readable(std::vector<client_t>& got)
    {
        for (pollfd ready{peer(), POLLIN, 0}; ::poll(&ready, 1, 0) == 1;)
            ASSERT_TRUE(read_frame(peer(), got.emplace_back()));
    }

    void ready(std::uint32_t serial)
    {
        md::ServerMessage answer;
        answer.set_tag(md::ServerMessage::READY);
        answer.set_serial(serial);
        write_frame(peer(), answer);
    }

    void TearDown() override
    {
        scan_.reset();
        queue_.reset();
        if (connector_)
            connector_->close();
        listening_peer_fixture::TearDown();
    }

    std::shared_ptr<oc_maild_connector_t> connector_;
    std::unique_ptr<oc_ncheck_queue_t> queue_;
    oc_brief_reporter_t reporter_;
    std::shared_ptr<oc_maild_scan_t> scan_;
};

TEST_F(maild_scan_test, at_most_sixteen_messages_are_in_flight)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 17; ++i)
        paths.push_back("/m/" + std::to_string(i));
    start(paths, std::make_shared<failing_source_t>("", "never"), 16);
    std::vector<client_t> sent = requests(32);
    ASSERT_EQ(sent.size(), 32u);
    EXPECT_EQ(sent[30].serial(), 15u);
    ready(0);
    sent = requests(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].serial(), 16u);
    EXPECT_TRUE(sent[0].has_data());
    EXPECT_FALSE(sent[1].has_data());
    for (std::uint32_t serial = 1; serial <= 16; ++serial)
        ready(serial);
    requests(0);
    EXPECT_THAT(log_->lines.back(), HasSubstr("Info: Scanned objects: 17, scan errors: 0,"));
}

// Every path is one file of `size` bytes, made up as it is read.
class sized_source_t : public oc_file_source_t {
public:
    explicit sized_source_t(std::size_t size) : size_(size) {}

    void for_each_file(const std::vector<std::string>& paths, const oc_walk_callbacks_t& callbacks) override
    {
        for (const auto& path : paths)
            callbacks.file(oc_walked_file_t{path, {}, {}, {}});
    }

    std::unique_ptr<oc_file_reader_t> open(const oc_walked_file_t&) override
    {
        return std::make_unique<reader_t>(size_);
    }

private:
    class reader_t : public oc_file_reader_t {
    public:
        explicit reader_t(std::size_t left) : left_(left) {}
        std::size_t read(char* buffer, std::size_t size) override
        {
            std::size_t n = std::min(size, left_);
            std::fill_n(buffer, n, 'm');
            left_ -= n;
            return n;
        }

    private:
        std::size_t left_;
    };

    std::size_t size_;
};

// A service that reads nothing: the scan stops taking chunks while more than
// 32 MiB wait unsent, so that a large message is never held whole.
TEST_F(maild_scan_test, the_pump_waits_while_more_than_32_mib_are_unsent)
{
    start({"/m/large"}, std::make_shared<sized_source_t>(48 << 20), 1 << 20);
    constexpr std::size_t bound = std::size_t{32} << 20;
    std::size_t most = 0;
    // Until the scan, past the bound, leaves a chunk in the queue while the
    // loop has nothing to run, a few turns in a row: it waits for the service.
    // A scan that does not wait never gets there and sends the whole message.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int idle_turns = 0; idle_turns < 3 && std::chrono::steady_clock::now() < deadline;) {
        io_.restart();
        const bool ran = io_.run_one_for(std::chrono::milliseconds(20)) > 0;
        most = std::max(most, connector_->unsent_size());
        idle_turns = !ran && most > bound && !queue_->empty() ? idle_turns + 1 : 0;
    }
    EXPECT_GT(most, bound);
    EXPECT_LT(most, std::size_t{34} << 20);
}

TEST_F(maild_scan_test, a_message_that_fails_half_way_is_cancelled_and_reported)
{
    start({"/m/bad", "/m/good"}, std::make_shared<failing_source_t>("abcdefgh", "bad"), 4);
    std::vector<client_t> sent = requests(5);
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[2].tag(), client_t::CANCEL);
    EXPECT_EQ(sent[2].serial(), 0u);
    EXPECT_EQ(sent[3].serial(), 1u);
    ready(1);
    requests(0);
    EXPECT_THAT(log_->lines, ElementsAre(HasSubstr("Info: /m/bad - read: Input/output error"), "Info: /m/good - Ok",
                                         HasSubstr("Info: Scanned objects: 2, scan errors: 1,")));
}

} // namespace
