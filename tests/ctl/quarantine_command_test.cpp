// orvex-ctl quarantine against a daemon and a file checker played by the test.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "fcheck_records.h"
#include "records_suite.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using request_t = fc::ClientMessage;

// Each test keeps one suite_ across its runs, so sent() includes the requests of every earlier run
// in the same test.
class quarantine_command_test : public testing::Test {
protected:
    // The tags, entries and restore paths that the tool sent, in order.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        for (const auto& request : suite_.fcheck->requests()) {
            std::string line = request_t::ClientMessageTag_Name(request.tag());
            if (request.has_entry_id())
                line += " " + request.entry_id() + "@" + request.chunk_id() + "/" + std::to_string(request.serial());
            if (request.has_restore_path())
                line += " to " + request.restore_path();
            lines.push_back(line);
        }
        return lines;
    }

    records_suite_t suite_;
};

TEST_F(quarantine_command_test, listing_prints_every_entry_of_every_notification)
{
    suite_.fcheck->entries = {make_qentry("e1", "c1", "/home/user/one"), make_qentry("e2", "c2", "/home/user/two")};
    tool_result_t result = suite_.run({"quarantine"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("ID: e1@c1\nOriginal path: /home/user/one\nQuarantined: 1970-Jan-01 00:00:00\n"));
    // In this listing the Threat line ends with a space before the blank line that separates
    // entries.
    EXPECT_THAT(result.out, HasSubstr("Threat: Eicar (Known virus) \n\nID: e2@c2\n"));
    // Listing subscribes, prints each entry, then unsubscribes.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE"));
}

TEST_F(quarantine_command_test, an_empty_quarantine_prints_nothing_and_deletes_nothing)
{
    for (const char* args : {"", "--Delete=all"}) {
        std::vector<std::string> command{"quarantine"};
        // The empty string stands for a plain listing with no option.
        if (*args)
            command.push_back(args);
        tool_result_t result = suite_.run(command);
        EXPECT_EQ(result.status, 0) << args << result.err;
        EXPECT_EQ(result.out, "") << args;
    }
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE",
                                    "SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE"));
}

TEST_F(quarantine_command_test, delete_all_works_off_every_entry_and_a_failure_decides_the_status)
{
    suite_.fcheck->entries = {make_qentry("a", "1"), make_qentry("b", "2"), make_qentry("c", "3")};
    // Entry b is refused by the file checker while the others succeed.
    suite_.fcheck->refused_entries = {"b"};
    tool_result_t result = suite_.run({"quarantine", "--Delete=ALL"});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.out, "a@1: OK\nc@3: OK\n");
    EXPECT_EQ(result.err, "Error: b@2: Permission denied\n");
    // Every delete carries serial 1. The refusal of b does not stop the delete of c.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE",
                                    "DELETE_QENTRY_REQUEST a@1/1", "DELETE_QENTRY_REQUEST b@2/1",
                                    "DELETE_QENTRY_REQUEST c@3/1"));
}

TEST_F(quarantine_command_test, delete_splits_the_id_at_its_first_at_sign_without_looking_it_up)
{
    suite_.fcheck->entries = {make_qentry("e", "c@d")};
    // The id is split at its first '@', giving entry "e" and chunk "c@d". The output echoes the id
    // as given.
    tool_result_t result = suite_.run({"quarantine", "--Delete=e@c@d"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "e@c@d: OK\n");
    // A single delete sends no subscription, so the id is not checked against the list.
    EXPECT_THAT(sent(), ElementsAre("DELETE_QENTRY_REQUEST e@c@d/1"));
}

TEST_F(quarantine_command_test, an_id_without_at_sign_fails_after_connecting)
{
    tool_result_t result = suite_.run({"quarantine", "--Delete=nothing"});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: Invalid quarantine object ID format\n");
    // The daemon was contacted once, but the file checker received nothing. The id is checked
    // after the daemon connection.
    EXPECT_EQ(suite_.daemon_requests().size(), 1u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(quarantine_command_test, restore_sends_the_path_the_target_gives)
{
    std::string target = suite_.dir + "/target";
    std::filesystem::create_directory(target);
    suite_.fcheck->entries = {make_qentry("a", "1", "/home/user/doc.txt"), make_qentry("b", "2", "/srv/b.bin")};
    struct restore_case_t {
        std::vector<std::string> args;
        // Each run's first two requests are the subscribe and unsubscribe pair, so the comparison
        // starts two past the previous count.
        std::vector<std::string> requests;  // after the subscription and its end
    };
    const restore_case_t cases[] = {
        {{"--Restore=ALL", "--TargetPath=" + target},
         {"RESTORE_QENTRY_REQUEST a@1/1 to " + target + "/doc.txt",
          "RESTORE_QENTRY_REQUEST b@2/1 to " + target + "/b.bin"}},
        {{"--Restore=b@2", "--TargetPath=" + target}, {"RESTORE_QENTRY_REQUEST b@2/1 to " + target + "/b.bin"}},
        {{"--Restore=a@1", "--TargetPath=/no/such/place"}, {"RESTORE_QENTRY_REQUEST a@1/1 to /no/such/place"}},
        {{"--Restore=a@1"}, {"RESTORE_QENTRY_REQUEST a@1/1"}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args{"quarantine"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        std::size_t before = sent().size();
        tool_result_t result = suite_.run(args);
        EXPECT_EQ(result.status, 0) << test.args[0] << result.err;
        std::vector<std::string> now = sent();
        // Asserting the count first keeps the slice below from starting past the end of the list.
        ASSERT_GE(now.size(), before + 2);
        EXPECT_EQ(std::vector<std::string>(now.begin() + before + 2, now.end()), test.requests);
    }
}

// The file name comes from the file checker: one that would put the file on
// the target directory itself or on its parent is that entry's failure, and
// the others are restored.
TEST_F(quarantine_command_test, restore_into_a_directory_refuses_names_that_leave_it)
{
    std::string target = suite_.dir + "/target";
    std::filesystem::create_directory(target);
    suite_.fcheck->entries = {make_qentry("a", "1", "/vol/b/.."), make_qentry("b", "2", "/vol/b/"),
                              make_qentry("c", "3", "/vol/c/notes.txt")};
    tool_result_t result = suite_.run({"quarantine", "--Restore=all", "--TargetPath=" + target});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: a@1: Invalid file name to restore: \"..\"\n"
                          "Error: b@2: Invalid file name to restore: \"\"\n");
    EXPECT_EQ(result.out, "c@3: OK\n");
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE",
                                    "RESTORE_QENTRY_REQUEST c@3/1 to " + target + "/notes.txt"));

    // A single restore into a directory applies the same name check. The one restore request
    // counted is c@3's from the first run.
    result = suite_.run({"quarantine", "--Restore=a@1", "--TargetPath=" + target});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: a@1: Invalid file name to restore: \"..\"\n");
    EXPECT_EQ(suite_.fcheck->requests(request_t::RESTORE_QENTRY_REQUEST).size(), 1u);
}

TEST_F(quarantine_command_test, restore_or_cure_of_an_id_not_in_the_quarantine_is_not_found)
{
    suite_.fcheck->entries = {make_qentry("a", "1")};
    // The first id has a known entry with the wrong chunk, and the second names an unknown entry.
    // Neither sends a request.
    for (const char* option : {"--Restore=a@2", "--Cure=b@1"}) {
        tool_result_t result = suite_.run({"quarantine", option});
        EXPECT_EQ(result.status, 125);
        // The expected id is the option text after '=', so "--Restore=a@2" gives "a@2".
        EXPECT_EQ(result.err, std::string("Error: ") + (option + std::string(option).find('=') + 1) +
                                  ": Record not found\n");
    }
    EXPECT_EQ(suite_.fcheck->requests(request_t::RESTORE_QENTRY_REQUEST).size(), 0u);
    EXPECT_EQ(suite_.fcheck->requests(request_t::CURE_QENTRY_REQUEST).size(), 0u);
}

TEST_F(quarantine_command_test, cure_skips_entries_that_are_already_cured)
{
    ox::QEntry cured = make_qentry("a", "1");
    // A successful cure in the history marks the entry as already cured.
    add_history(cured, ox::QENTRY_ACTION_CURE, ox::EC_OK);
    suite_.fcheck->entries = {cured, make_qentry("b", "2")};
    tool_result_t result = suite_.run({"quarantine", "--Cure=ALL"});
    // The skipped entry counts as a failure and gives status 125. Only b gets a cure request.
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: a@1: Has already been cured\n");
    EXPECT_EQ(result.out, "b@2: OK\n");
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "UNSUBSCRIBE_FROM_QUARANTINE",
                                    "CURE_QENTRY_REQUEST b@2/1"));
}

TEST_F(quarantine_command_test, a_listing_that_fails_ends_with_its_code_without_unsubscribing)
{
    // The file checker fails the listing with EC_NO_SUCH_ENTRY, and the tool exits with 23 and
    // that error's message.
    suite_.fcheck->list_result = ox::EC_NO_SUCH_ENTRY;
    tool_result_t result = suite_.run({"quarantine"});
    EXPECT_EQ(result.status, 23);
    EXPECT_EQ(result.err, "Error: No such file or directory\n");
    // After the failure no unsubscribe is sent.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE"));
}

struct bad_options_case_t {
    std::vector<std::string> args;
    std::string err;
};

class quarantine_bad_options_test : public testing::TestWithParam<bad_options_case_t> {};

TEST_P(quarantine_bad_options_test, end_with_125_before_connecting)
{
    std::vector<std::string> args{"quarantine"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // The daemon socket points at a path that does not exist, so reaching the expected message
    // shows that the options were rejected before any connection.
    tool_result_t result = run_tool(args, {{"ORV_PUBLIC_SOCKET", "/nonexistent/public"}});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, GetParam().err);
}

// The cases are two actions at once, a target without a restore, a restore with an empty id, a
// target that does not exist, and a target that is a regular file.
INSTANTIATE_TEST_SUITE_P(
    combinations, quarantine_bad_options_test,
    testing::Values(
        bad_options_case_t{{"--Delete=a@1", "--Cure=ALL"}, "Error: Mutually exclusive options are used\n"},
        bad_options_case_t{{"--TargetPath=/tmp"}, "Error: Mutually exclusive options are used\n"},
        bad_options_case_t{{"--Restore", "", "--TargetPath=/tmp"}, "Error: Mutually exclusive options are used\n"},
        bad_options_case_t{{"--Restore=all", "--TargetPath=/no/such/dir"}, "Error: Target path is not directory\n"},
        bad_options_case_t{{"--Restore=all", "--TargetPath=/etc/passwd"}, "Error: Target path is not directory\n"}));

} // namespace
