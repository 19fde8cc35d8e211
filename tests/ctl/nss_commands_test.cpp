// orvex-ctl nssthreats and nssquarantine against a daemon played by the test
// and the stand-in's NSS scanner.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "fcheck_records.h"
#include "service_suite.h"
#include "tests/support/read_file.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using request_t = nss::ClientMessage;

// Each test starts from a fresh suite_ and may call suite_.run several times, so the scanner's
// request log and the daemon's request log keep growing across runs within one test.
class nss_commands_test : public testing::Test {
protected:
    // The tags that reached the scanner with their serial and ids.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> lines;
        // Builds one line per request: the tag name, then serial, threat id, entry@chunk and
        // restore path, each only when set. For example, a delete of entry 9 in chunk a with
        // serial 1 reads "DELETE_QENTRY_REQUEST 1 9@a", and an ignore with serial 5 for threat 5
        // reads "IGNORE_THREAT_REQUEST 5 5".
        for (const request_t& request : suite_.nss->requests()) {
            std::string line = request_t::ClientMessageTag_Name(request.tag());
            if (request.has_serial())
                line += " " + std::to_string(request.serial());
            if (request.has_threat_id())
                line += " " + std::to_string(request.threat_id());
            // The chunk is appended whenever an entry id is set, without checking has_chunk_id, so
            // an unset chunk shows as "entry@".
            if (request.has_entry_id())
                line += " " + request.entry_id() + "@" + request.chunk_id();
            if (request.has_restore_path())
                line += " " + request.restore_path();
            lines.push_back(line);
        }
        return lines;
    }

    service_suite_t suite_;
};

TEST_F(nss_commands_test, threats_are_listed_with_the_remote_user_alone)
{
    // Three threats: one from NSS with domain, user and address; one whose history already holds a
    // successful quarantine; one with only an address and no user.
    ox::FileThreat remote = make_threat(1, "/vol/one");
    remote.set_origin(ox::APP_LINUX_NSS);
    remote.mutable_who()->set_domain("CORP");
    remote.mutable_who()->set_user("alice");
    remote.mutable_who()->set_ip("10.0.0.7");
    ox::FileThreat handled = make_threat(2, "/vol/two");
    add_history(handled, ox::FILE_ACTION_QUARANTINE, ox::EC_OK);
    ox::FileThreat anonymous = make_threat(3, "/vol/three");
    anonymous.mutable_who()->set_ip("10.0.0.8");
    for (const auto* threat : {&remote, &handled, &anonymous})
        suite_.nss->add_threat(*threat);

    tool_result_t result = suite_.run({"nss_threats"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The block for threat 1 shows the user name only. Neither the domain CORP nor the address
    // appears in it.
    EXPECT_THAT(result.out, HasSubstr("ID: 1\nPath: /vol/one\nThreat: Eicar (Known virus)\n"
                                      "File info: size = 0 bytes, owner = root:root, remote user = alice, "
                                      "last modified = 1970-Jan-01 00:00:00\n"
                                      "History: 1970-Jan-01 00:00:00; FOUND by NSS (pid 4242)\n\n"));
    // A threat whose history holds a successful quarantine is left out of the listing.
    EXPECT_THAT(result.out, testing::Not(HasSubstr("ID: 2")));
    // With an address but no user, the "remote user" part is dropped entirely rather than printed
    // empty.
    EXPECT_THAT(result.out, HasSubstr("owner = root:root, last modified = 1970-Jan-01 00:00:00\n"));
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS"));
    ASSERT_EQ(suite_.daemon_requests().size(), 1u);
    // The daemon is asked only for its application info; the scanner gets only the threat
    // subscription.
    EXPECT_EQ(suite_.daemon_requests()[0].tag(), ox::Public2VadodorMessage::SUBSCRIBE_TO_APPINFO);
}

TEST_F(nss_commands_test, without_the_scanner_both_commands_end_before_any_request)
{
    struct case_t {
        std::vector<ox::AppInfo> appinfo;
        int status;
        std::string err;
    };
    // Each case gives the daemon's application list. The first names NSS but has no entry with its
    // socket, the second is empty, and the third puts a root entry without NSS ahead of a proper
    // NSS entry.
    const case_t cases[] = {
        {{service_suite_t::root_info({ox::APP_VADODOR, ox::APP_LINUX_NSS})}, 125, "Error: NSS is not available\n"},
        {{}, 125, "Error: NSS is not available\n"},
        // The daemon's word that NSS is not installed counts before a later entry.
        {{service_suite_t::root_info({ox::APP_VADODOR}), service_suite_t::nss_info(suite_.nss_path)},
         10,
         "Error: NSS: Component is not installed\n"},
    };
    for (const case_t& test : cases) {
        suite_.appinfo = test.appinfo;
        // Both commands are run with an action argument, so a failure here cannot come from
        // argument parsing of a bare listing.
        for (const char* command : {"nssthreats", "nssquarantine"}) {
            tool_result_t result = suite_.run({command, "--Delete=ALL"});
            EXPECT_EQ(result.status, test.status) << command << result.err;
            EXPECT_EQ(result.err, test.err) << command;
        }
    }
    // An earlier entry of the scanner is used before the daemon's is examined.
    suite_.appinfo = {service_suite_t::nss_info(suite_.nss_path), service_suite_t::root_info({ox::APP_VADODOR})};
    // This is the only run that gets as far as the scanner.
    EXPECT_EQ(suite_.run({"nssthreats"}).status, 0);
    // The single subscription shows that none of the six failing runs above sent anything to the
    // scanner.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS"));
}

TEST_F(nss_commands_test, threat_operations_go_out_by_id_and_a_refused_one_prints_its_error)
{
    suite_.nss->add_threat(make_threat(5, "/vol/five"));
    suite_.nss->add_threat(make_threat(3, "/vol/three"));
    // Id 99 is not in the scanner's list, and "-d" turns on the debug lines checked below.
    tool_result_t result = suite_.run({"nssthreats", "--Ignore=99,5", "-d"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The run subscribes twice before any operation. Threat 5 goes out before 99 even though 99
    // was given first, and each serial equals its threat id.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_THREATS", "SUBSCRIBE_TO_THREATS", "IGNORE_THREAT_REQUEST 5 5",
                                    "IGNORE_THREAT_REQUEST 99 99"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Use NSS socket \"" + suite_.nss_path + "\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: NSS <-- IGNORE_THREAT_REQUEST serial=5 threat_id=5\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: NSS --> THREATS_OP_RESPONSE serial=99\n"));
    EXPECT_THAT(result.out, HasSubstr("Info: ID: 5\nInfo: Path: /vol/five\n"));
    EXPECT_THAT(result.out, HasSubstr("; Ignore OK\n"));
    // The refused id is reported as an Info line, and the exit status checked above is still 0.
    EXPECT_THAT(result.out, HasSubstr("Info: 99; ERROR; Record not found\n"));
    // Threat 3 is in the scanner's list but is named by no option, so nothing about it is printed.
    EXPECT_THAT(result.out, testing::Not(HasSubstr("ID: 3")));
}

TEST_F(nss_commands_test, malformed_quarantine_ids_and_target_paths_end_with_125_before_connecting)
{
    const std::string file = suite_.dir + "/file";
    // A regular file gives the "Not a directory" case a path that exists but is the wrong kind.
    std::ofstream(file) << "x";
    struct case_t {
        std::vector<std::string> args;
        std::string err;
    };
    // The id cases cover two '@' signs, no '@' sign, an empty entry and an empty chunk. The last
    // two cases show that "all" is accepted in lower case and that a missing directory fails like
    // a file.
    const case_t cases[] = {
        {{"--Delete", "a@b@c"}, "Error: Invalid quarantine object ID format\n"},
        {{"--Delete", "abc"}, "Error: Invalid quarantine object ID format\n"},
        {{"--Cure", "@c"}, "Error: Invalid quarantine object ID format\n"},
        {{"--Rescan", "e@"}, "Error: Invalid quarantine object ID format\n"},
        {{"--Delete", "ALL", "--Cure", "e@c"}, "Error: Mutually exclusive options are not allowed\n"},
        {{"--TargetPath", "/tmp"}, "Error: --TargetPath option can be specified only for --Restore action\n"},
        {{"--Cure", "e@c", "--TargetPath", "/tmp"},
         "Error: --TargetPath option can be specified only for --Restore action\n"},
        {{"--Restore", "e@c", "--TargetPath", "relative"}, "Error: Path must be absolute: \"relative\"\n"},
        {{"--Restore", "e@c", "--TargetPath", ""}, "Error: Path must be absolute: \"\"\n"},
        {{"--Restore", "all", "--TargetPath", file}, "Error: Not a directory: \"" + file + "\"\n"},
        {{"--Restore", "ALL", "--TargetPath", suite_.dir + "/missing"},
         "Error: Not a directory: \"" + suite_.dir + "/missing\"\n"},
    };
    for (const case_t& test : cases) {
        std::vector<std::string> args{"nssquarantine"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        tool_result_t result = suite_.run(args);
        EXPECT_EQ(result.status, 125) << testing::PrintToString(test.args);
        EXPECT_EQ(result.err, test.err) << testing::PrintToString(test.args);
    }
    // No request reached the daemon either, so every check here runs before the tool connects at
    // all.
    EXPECT_THAT(suite_.daemon_requests(), IsEmpty());
}

TEST_F(nss_commands_test, quarantine_listing_shows_nss_blocks_and_an_empty_quarantine_shows_nothing)
{
    tool_result_t result = suite_.run({"nssquarantine"});
    EXPECT_EQ(result.status, 0) << result.err;
    // An empty quarantine produces no header or summary, only empty output.
    EXPECT_EQ(result.out, "");

    // The second argument of add_entry is the content the scanner writes on restore; it is empty
    // here because nothing is restored.
    ox::QEntry entry = make_qentry("7", "vol1", "/vol/doc.txt");
    entry.mutable_report()->set_cured(false);
    entry.mutable_who()->set_user("bob");
    entry.mutable_who()->set_ip("10.0.0.9");
    add_history(entry, ox::QENTRY_ACTION_CURE, ox::EC_OK);
    suite_.nss->add_entry(entry, "");
    result = suite_.run({"nssquarantine"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ID: 7@vol1\nOriginal path: /vol/doc.txt\nQuarantined: 1970-Jan-01 00:00:00\n"
                          "File info: size = 0 bytes, owner = root:root, remote user = bob, "
                          "last modified = 1970-Jan-01 00:00:00\nThreat: Eicar (Known virus)\n\n");
}

TEST_F(nss_commands_test, operations_on_all_entries_go_out_at_once_in_chunk_and_entry_order)
{
    // Entries are added as 2@b, 9@a, 1@b so that the expected order differs from the insertion
    // order.
    for (const auto& [entry, chunk] : {std::pair{"2", "b"}, std::pair{"9", "a"}, std::pair{"1", "b"}})
        suite_.nss->add_entry(make_qentry(entry, chunk), "");
    tool_result_t result = suite_.run({"nssquarantine", "--Delete=ALL"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // The deletes are sorted by chunk, then by entry (9@a, 1@b, 2@b), and take serials 1, 2, 3 in
    // that order. A successful delete prints nothing.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "SUBSCRIBE_TO_QUARANTINE",
                                    "DELETE_QENTRY_REQUEST 1 9@a", "DELETE_QENTRY_REQUEST 2 1@b",
                                    "DELETE_QENTRY_REQUEST 3 2@b"));
    // Gone from the quarantine: a second run has nothing to act on.
    result = suite_.run({"nssquarantine", "--delete=all"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The second run adds one request, a subscription, and no delete. It also shows that
    // "--delete=all" is accepted in lower case.
    EXPECT_EQ(sent().size(), 6u);
}

TEST_F(nss_commands_test, restore_all_writes_each_file_into_the_target_under_its_own_name_and_no_further)
{
    const std::filesystem::path target = suite_.dir + "/target";
    std::filesystem::create_directory(target);
    // The path ending "/.." gives the name "..", and the path ending "/" gives an empty name. Both
    // are refused, while the other two are restored.
    suite_.nss->add_entry(make_qentry("1", "c", "/vol/a/report.doc"), "first");
    suite_.nss->add_entry(make_qentry("2", "c", "/vol/b/.."), "escaping");
    suite_.nss->add_entry(make_qentry("3", "c", "/vol/b/"), "nameless");
    suite_.nss->add_entry(make_qentry("4", "c", "/vol/c/notes.txt"), "second");

    tool_result_t result = suite_.run({"nssquarantine", "--Restore=ALL", "--TargetPath", target.string()});
    EXPECT_EQ(result.status, 125);
    // The refused entries stop the command from succeeding but not the others. Both errors are
    // printed and the status is 125.
    EXPECT_EQ(result.err, "Error: 2@c: Invalid file name to restore: \"..\"\n"
                          "Error: 3@c: Invalid file name to restore: \"\"\n");
    // Serials count only the requests actually sent, so entry 4 gets serial 2 and not 4.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "SUBSCRIBE_TO_QUARANTINE",
                                    "RESTORE_QENTRY_REQUEST 1 1@c " + (target / "report.doc").string(),
                                    "RESTORE_QENTRY_REQUEST 2 4@c " + (target / "notes.txt").string()));
    EXPECT_EQ(read_file(target / "report.doc"), "first");
    EXPECT_EQ(read_file(target / "notes.txt"), "second");
    std::size_t files = 0;
    // Every regular file under the suite's directory is counted. Only two exist, so the refused
    // entries wrote nothing anywhere, including outside the target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(suite_.dir))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(nss_commands_test, single_entry_operations_report_only_failures_and_rescans)
{
    ox::QEntry entry = make_qentry("7", "vol1", "/vol/doc.txt");
    // A nested report item with its own virus checks that a rescan lists threats from members as
    // well as from the top-level report.
    ox::ScanReport& member = *entry.mutable_report()->add_item();
    member.set_object("doc.txt/part");
    ox::Virus& nested = *member.add_virus();
    nested.set_type(ox::SE_KNOWN_VIRUS);
    nested.set_name("Nested");
    suite_.nss->add_entry(entry, "");
    struct case_t {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // Cure fails here because cure_result has not been set yet. The restore names an entry that is
    // not in the quarantine.
    const case_t cases[] = {
        {{"--Rescan=7@vol1"}, 0, "ID: 7@vol1\nThreat: Eicar (Known virus)\nThreat: Nested (Known virus)\n\n", ""},
        {{"--Cure=7@vol1"}, 125, "", "Error: 7@vol1: Object cannot be cured\n"},
        {{"--Restore=8@vol1"}, 125, "", "Error: 8@vol1: Record not found\n"},
    };
    for (const case_t& test : cases) {
        std::vector<std::string> args{"nssquarantine"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        tool_result_t result = suite_.run(args);
        EXPECT_EQ(result.status, test.status) << test.args[0];
        EXPECT_EQ(result.out, test.out) << test.args[0];
        EXPECT_EQ(result.err, test.err) << test.args[0];
    }
    // With a successful cure, the command prints nothing on either stream.
    suite_.nss->cure_result = ox::EC_OK;
    tool_result_t cured = suite_.run({"nssquarantine", "--Cure=7@vol1"});
    EXPECT_EQ(cured.status, 0) << cured.err;
    EXPECT_EQ(cured.out + cured.err, "");
    // The unknown entry got no request.
    EXPECT_THAT(sent(), ElementsAre("SUBSCRIBE_TO_QUARANTINE", "SUBSCRIBE_TO_QUARANTINE", "RESCAN_QENTRY_REQUEST 1 7@vol1",
                                    "SUBSCRIBE_TO_QUARANTINE", "SUBSCRIBE_TO_QUARANTINE", "CURE_QENTRY_REQUEST 1 7@vol1",
                                    "SUBSCRIBE_TO_QUARANTINE", "SUBSCRIBE_TO_QUARANTINE", "SUBSCRIBE_TO_QUARANTINE",
                                    "CURE_QENTRY_REQUEST 1 7@vol1"));
}

TEST_F(nss_commands_test, a_refused_request_names_its_entry_by_serial)
{
    suite_.nss->add_entry(make_qentry("1", "c"), "");
    suite_.nss->add_entry(make_qentry("2", "c"), "");
    // The script handles only the delete of entry 2; returning false leaves every other request to
    // the scanner's own handling.
    suite_.nss->script = [](int fd, const request_t& request) {
        if (request.tag() != request_t::DELETE_QENTRY_REQUEST || request.entry_id() != "2")
            return false;
        nss::ServerMessage refusal;
        refusal.set_tag(nss::ServerMessage::QUARANTINE_OP_RESPONSE);
        // The refusal carries only the request's serial. The tool must map it back to "2@c" to
        // name the entry in its error.
        refusal.set_serial(request.serial());
        refusal.mutable_error()->set_code(ox::EC_RECORD_BUSY);
        write_frame(fd, refusal);
        return true;
    };
    tool_result_t result = suite_.run({"nssquarantine", "--Delete=all"});
    // Entry 1 is still deleted normally, but the single refusal makes the status 125.
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: 2@c: Record is in process now\n");
}

// The outcome of an accepted operation comes with the entry's history: a
// failure recorded there is that entry's error; a scanner that closes the
// link ends the command with 6.
TEST_F(nss_commands_test, a_failure_in_the_history_or_a_closed_link_ends_the_operations)
{
    ox::QEntry entry = make_qentry("7", "vol1", "/vol/doc.txt");
    suite_.nss->add_entry(entry, "");
    // The entry is captured by value and the lambda is mutable, so add_history changes the
    // lambda's own copy, which is then sent as the outcome.
    suite_.nss->script = [entry](int fd, const request_t& request) mutable {
        if (request.tag() != request_t::CURE_QENTRY_REQUEST)
            return false;
        nss::ServerMessage accepted;
        accepted.set_tag(nss::ServerMessage::QUARANTINE_OP_RESPONSE);
        accepted.set_serial(request.serial());
        // The accepting response has no error code. The failure comes only from the history in the
        // notification that follows.
        write_frame(fd, accepted);
        add_history(entry, ox::QENTRY_ACTION_CURE, ox::EC_PERMISSION_DENIED);
        nss::ServerMessage outcome;
        outcome.set_tag(nss::ServerMessage::QUARANTINE_NOTIFICATION);
        *outcome.add_entries() = entry;
        write_frame(fd, outcome);
        return true;
    };
    tool_result_t result = suite_.run({"nssquarantine", "--Cure=7@vol1"});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: 7@vol1: Permission denied\n");

    suite_.nss->script = [](int fd, const request_t& request) {
        if (request.tag() != request_t::CURE_QENTRY_REQUEST)
            return false;
        ::shutdown(fd, SHUT_RDWR);
        return true;
    };
    result = suite_.run({"nssquarantine", "--Cure=7@vol1"});
    // The exit status is the disconnect error code itself, and the message names the scanner.
    EXPECT_EQ(result.status, ox::EC_LINK_DISCONNECTED);
    EXPECT_THAT(result.err, HasSubstr("NSS"));
}

} // namespace
