/*
 * Tests the readers that fill a protocol, URL-category, threat-category, address, string or path
 * list from a list file, and the loader that fills rule conditions naming such a file. Each test
 * writes files into a fresh temporary directory through write() and passes a handler from
 * recorder(), which appends every reported path and error code to errors_. It then checks both the
 * filled list and the recorded errors. In these tests the readers report failures through the
 * handler instead of throwing, and a failed read leaves the list empty. Codes are compared either
 * as project error codes or as errno values in the system category.
 */
#include "common/rule_lists.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/error.h"
#include "common/rule_list_file.h"
#include "rule_test.h"
#include "tests/support/temp_dir.h"

namespace {

// Wraps a project error code in the boost form the handler receives, so it compares equal to a
// recorded code.
boost::system::error_code ox_code(ox::ErrorCode code)
{
    return cf_make_error_code(code);
}

// Builds an errno value in the system category, the form in which file-system failures such as
// ENOENT and EFBIG are reported.
boost::system::error_code system_code(int value)
{
    return {value, boost::system::system_category()};
}

class RuleLists : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content)
    {
        // The path is absolute because the directory's path is, so written files pass the readers'
        // absolute-path check.
        const std::string path = (dir_ / name).string();
        // Binary mode keeps \r\n and a missing final newline exactly as given; the temporary
        // stream closes at the end of the statement, so the content is on disk before any reader
        // opens it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Records every reported failure.
    cf_rule_list_error_handler_t recorder()
    {
        // The handler must be callable: an empty one throws std::bad_function_call at the first
        // failure, as EmptyErrorHandlerEndsTheWalk shows.
        return [this](const boost::filesystem::path& path, const boost::system::error_code& code) {
            errors_.emplace_back(path.string(), code);
        };
    }

    temp_dir_t dir_{"rule-lists-"};
    std::vector<std::pair<std::string, boost::system::error_code>> errors_;
};

// Keyword lines are trimmed of blanks and \r and matched without regard to case (pop3 gives POP3).
// URL categories accept both mixed-case and underscore spellings, and blank lines are skipped.
TEST_F(RuleLists, KeywordFilesHoldOneKeywordPerLine)
{
    ox::ProtocolList protocols;
    get_protocol_list(write("p", "HTTP\n  pop3  \n\n"), protocols, recorder());
    EXPECT_EQ(protocols.ShortDebugString(), "item: HTTP item: POP3");

    ox::UrlCategoryList categories;
    get_url_category_list(write("c", "AdultContent\r\nsocial_networks"), categories, recorder());
    EXPECT_EQ(categories.ShortDebugString(), "item: UC_ADULT_CONTENT item: UC_SOCIAL_NETWORKS");

    ox::VirusTypeList threats;
    get_threat_category_list(write("t", "known_virus\nRiskware\n"), threats, recorder());
    EXPECT_EQ(threats.ShortDebugString(), "item: SE_KNOWN_VIRUS item: SE_RISKWARE");
    EXPECT_TRUE(errors_.empty());
}

TEST_F(RuleLists, BadLinesEmptyTheListAndReportCorruptData)
{
    // Each of these has one unreadable line: two keywords on a line with a comma or a space, an
    // unknown protocol, a quoted name, or a trailing dash.
    const std::vector<std::string> bad_protocol_files {"HTTP\nHTTP, SMTP\n", "HTTP SMTP", "FTP",
        "'HTTP'", "HTTP-"};
    for (const std::string& content : bad_protocol_files) {
        // Cleared on each pass so that the count of one is per file.
        errors_.clear();
        ox::ProtocolList protocols;
        const std::string path = write("bad", content);
        get_protocol_list(path, protocols, recorder());
        EXPECT_EQ(protocols.item_size(), 0) << content;
        ASSERT_EQ(errors_.size(), 1u) << content;
        EXPECT_EQ(errors_[0].first, path);
        EXPECT_EQ(errors_[0].second, ox_code(ox::EC_DATA_CORRUPTED)) << content;
    }
    errors_.clear();
    ox::UrlCategoryList categories;
    // BlackList is refused as a category line, so the valid Chats line before it is dropped too.
    get_url_category_list(write("c", "Chats\nBlackList"), categories, recorder());
    EXPECT_EQ(categories.item_size(), 0);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].second, ox_code(ox::EC_DATA_CORRUPTED));
}

TEST_F(RuleLists, AddressFilesSplitNetworksFromAddresses)
{
    ox::IPAddressList addresses;
    ox::IPNetworkList networks;
    // Entries with a prefix length go to networks; plain addresses, IPv4 or IPv6, go to addresses.
    get_ip_or_net_list(write("a", "10.0.0.0/8\n192.168.1.1\n::1\n"), addresses, networks, recorder());
    EXPECT_EQ(networks.ShortDebugString(), "network { address: \"10.0.0.0\" mask: 8 }");
    EXPECT_EQ(addresses.ShortDebugString(), "ip { address: \"192.168.1.1\" } ip { address: \"::1\" }");
    EXPECT_TRUE(errors_.empty());

    get_ip_or_net_list(write("b", "1.2.3.4\n10.0.0.1/8\n"), addresses, networks, recorder());
    EXPECT_EQ(addresses.ip_size(), 0);
    EXPECT_EQ(networks.network_size(), 0);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].second, ox_code(ox::EC_DATA_CORRUPTED));
}

TEST_F(RuleLists, TextLinesAreTakenByteForByteAfterTrimming)
{
    ox::StringList strings;
    // Lines are trimmed of blanks and \r and blank lines dropped, but nothing else is interpreted:
    // a leading # stays and quotes stay as written (the backslashes come from the debug print). A
    // last line without a newline is kept.
    get_string_list(write("s", "a\r\n \t \r\n# note\n  'q' \"r\"\t\nlast"), strings, recorder());
    EXPECT_EQ(strings.ShortDebugString(),
        "item: \"a\" item: \"# note\" item: \"\\'q\\' \\\"r\\\"\" item: \"last\"");

    ox::PathList paths;
    // Inner spaces of a path are kept.
    get_path_list(write("p", "/usr/bin/a\n\n/opt/b c\n"), paths, recorder());
    EXPECT_EQ(paths.ShortDebugString(), "path: \"/usr/bin/a\" path: \"/opt/b c\"");

    ox::StringList empty;
    get_string_list(write("e", ""), empty, recorder());
    EXPECT_EQ(empty.item_size(), 0);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(RuleLists, FileFailuresKeepTheirOwnCodes)
{
    // A FIFO inside the temporary directory gives a path that exists but is not a regular file.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // A relative path, a missing file, a FIFO and a directory each report their own code. The FIFO
    // and the directory share EC_NOT_A_REGULAR_FILE.
    const std::vector<std::pair<std::string, boost::system::error_code>> cases {
        {"relative/list", ox_code(ox::EC_NOT_ABSOLUTE_PATH)},
        {(dir_ / "missing").string(), system_code(ENOENT)},
        {(dir_ / "fifo").string(), ox_code(ox::EC_NOT_A_REGULAR_FILE)},
        {dir_.path().string(), ox_code(ox::EC_NOT_A_REGULAR_FILE)},
    };
    for (const auto& [path, code] : cases) {
        errors_.clear();
        ox::StringList strings;
        // The stale item shows that a failed read also clears what the list held before.
        strings.add_item("stale");
        get_string_list(path, strings, recorder());
        EXPECT_EQ(strings.item_size(), 0) << path;
        ASSERT_EQ(errors_.size(), 1u) << path;
        EXPECT_EQ(errors_[0].second, code) << path;
    }
}

TEST_F(RuleLists, SizeLimitIsSixtyFourMebibytes)
{
    const std::string path = write("big", "");
    // truncate makes a sparse file of NUL bytes with no newline, so the reader sees one line. Its
    // size adds up to exactly the limit, which shows that a file at the limit is read in full.
    ASSERT_EQ(truncate(path.c_str(), cf_rule_list_file_max_size), 0);
    std::size_t bytes = 0;
    cf_rule_read_list_file(path, [&bytes](const std::string& line) { bytes += line.size(); });
    EXPECT_EQ(bytes, cf_rule_list_file_max_size);

    // One byte over the limit is refused with EFBIG.
    ASSERT_EQ(truncate(path.c_str(), cf_rule_list_file_max_size + 1), 0);
    ox::StringList strings;
    get_string_list(path, strings, recorder());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].second, system_code(EFBIG));
}

// A sysfs attribute claims a size that its content does not reach, as a file
// that shrank after fstat does.
TEST_F(RuleLists, FileShorterThanItsSizeIsThatFilesError)
{
    // Sysfs attributes commonly report a size larger than what a read returns. The reader must
    // then report EC_UNEXPECTED_EOF for that file instead of accepting the short content. The test
    // skips where the attribute is absent or reports 64 bytes or fewer.
    const std::string path = "/sys/kernel/uevent_seqnum";
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0 || facts.st_size <= 64)
        GTEST_SKIP() << "no sysfs attribute to read";
    ox::StringList strings;
    get_string_list(path, strings, recorder());
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].second, ox_code(ox::EC_UNEXPECTED_EOF));
}

// cf_rule_load_lists fills each condition that has list_file with the list matching its kind:
// names for user, addresses for src_ip, keywords for protocol, paths for proc. A condition holding
// a lookup name (sni_host_lookup) keeps it and gets no list. A failed file leaves that condition's
// list present but empty, and the walk goes on.
TEST_F(RuleLists, LoadFillsEveryConditionWithAListFile)
{
    const std::string users = write("users", "alice\nbob\n");
    const std::string protocols = write("protocols", "SMTP\n");
    const std::string bad = write("bad", "300.1.1.1\n");
    ox::RuleSet rules;
    cf_rule_parse("user in file('" + users + "'), src_ip not in file('" + bad
            + "') : REJECT; protocol in file('" + protocols + "'), url_host in file('"
            + (dir_ / "missing").string() + "'), proc in file('" + users + "') : PASS",
        rules);
    // Built directly so that one condition carries both a lookup name and a list file.
    ox::RuleCondition& lookup = *rules.mutable_rule(1)->add_condition();
    lookup.set_sni_host_lookup("Blacklist");
    lookup.set_list_file(users);

    cf_rule_load_lists(rules, recorder());

    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(rules,
        cf_test_rules("rule { condition { list_file: '" + users
            + "' user_in_list { item: 'alice' item: 'bob' } }"
              " condition { negative: true list_file: '"
            + bad
            + "' src_ip_in_list { net_list {} addr_list {} } } action { reject {} } }"
              " rule { condition { list_file: '"
            + protocols + "' protocol_in_list { item: SMTP } } condition { list_file: '"
            + (dir_ / "missing").string() + "' url_host_in_list {} } condition { list_file: '"
            + users + "' proc_in_list { path: 'alice' path: 'bob' } } condition { list_file: '"
            + users + "' sni_host_lookup: 'Blacklist' } action { pass {} } }")))
        << rules.ShortDebugString();
    // One error per failed file, in the order of the conditions.
    ASSERT_EQ(errors_.size(), 2u);
    EXPECT_EQ(errors_[0], std::make_pair(bad, ox_code(ox::EC_DATA_CORRUPTED)));
    EXPECT_EQ(errors_[1], std::make_pair((dir_ / "missing").string(), system_code(ENOENT)));
}

TEST_F(RuleLists, EmptyErrorHandlerEndsTheWalk)
{
    ox::RuleSet rules;
    cf_rule_parse("user in file('relative') : PASS", rules);
    // With an empty handler, the first failure (the relative path) throws out of the walk.
    EXPECT_THROW(cf_rule_load_lists(rules, {}), std::bad_function_call);
}

} // namespace
