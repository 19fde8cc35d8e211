// orvex-ctl cfset against the daemon's configuration requests played by the
// test: the patch it sends and what it prints for each verdict.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>

#include "common/lex_map.h"
#include "config_daemon.h"
#include "tool_process.h"
#include "vadodor_admin_ipc.pb.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::HasSubstr;

// Fixture that runs a config_daemon_t in a temporary directory and calls the tool's cfset against
// its admin socket. patch renders what the daemon received.
class cfset_test : public testing::Test {
protected:
    void SetUp() override
    {
        daemon_ = std::make_unique<config_daemon_t>(dir_);
        // AdminGroups is a three-item list, and LookupD.Ad is a tagged section with the one tag
        // srv. Most cases below edit these two.
        daemon_->active = lex_tree({"Root.LogLevel=Notice", "Root.AdminGroups=wheel|Orvex|or_vex",
                                    "LookupD.Ad.srv.Password=secret", "LookupD.Ad.srv.Port=389"});
    }

    void TearDown() override
    {
        // Stops the daemon explicitly, before the fixture's members are destroyed.
        daemon_.reset();
    }

    tool_result_t cfset(std::vector<std::string> args)
    {
        // Prepends the command name and points ORV_ADMIN_SOCKET at this daemon's admin path.
        args.insert(args.begin(), "cfset");
        return run_tool(args, {{"ORV_ADMIN_SOCKET", daemon_->admin_path}});
    }

    // The one patch sent, as "Key.Key = item|item" lines, "<map>" or "<nil>" at the leaf.
    std::string patch() const
    {
        auto patches = daemon_->patches();
        // Any count but one yields "patches: N", which the refusal cases compare as "patches: 0".
        if (patches.size() != 1)
            return "patches: " + std::to_string(patches.size());
        std::string path;
        const ox::LexMap* level = &patches.front();
        // Walks down one option per level. A level with any other count ends the walk with that
        // count, so a patch that touches two options shows as such.
        for (;;) {
            if (level->option_size() != 1)
                return path + " (" + std::to_string(level->option_size()) + " options)";
            const ox::LexOption& option = level->option(0);
            path += (path.empty() ? "" : ".") + option.key();
            // A value gives its items joined by '|'. No value and no map gives <nil>, a reset or
            // an erase. An empty map gives <map>, a new tag. For example, "LookupD.Ad new -a"
            // renders as "LookupD.Ad.new = <map>".
            if (option.has_value()) {
                std::string items;
                for (const std::string& item : option.value().item())
                    items += (items.empty() ? "" : "|") + item;
                return path + " = " + items;
            }
            if (!option.has_map())
                return path + " = <nil>";
            if (option.map().option_size() == 0)
                return path + " = <map>";
            level = &option.map();
        }
    }

    // temp_ is declared before dir_, so dir_ is initialised from a directory that already exists.
    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    std::unique_ptr<config_daemon_t> daemon_;
};

TEST_F(cfset_test, an_accepted_value_is_sent_under_the_daemons_key_texts_and_prints_nothing)
{
    // The lower-case, underscored key is sent as the daemon's own text, Root.LogLevel.
    tool_result_t result = cfset({"root.log_level", "Debug"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_EQ(patch(), "Root.LogLevel = Debug");
}

TEST_F(cfset_test, set_replaces_a_whole_list)
{
    // ASSERT, because the patch is meaningless if the set was refused.
    ASSERT_EQ(cfset({"Root.AdminGroups", "staff"}).status, 0);
    EXPECT_EQ(patch(), "Root.AdminGroups = staff");
}

struct patch_case_t {
    std::vector<std::string> args;
    std::string patch;
};

class cfset_patch_test : public cfset_test, public testing::WithParamInterface<patch_case_t> {};

TEST_P(cfset_patch_test, sends_one_option_per_level_with_the_new_leaf)
{
    tool_result_t result = cfset(GetParam().args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(patch(), GetParam().patch);
}

// An add sends the whole list with the new item appended, even when it repeats one. Erasing ORVEX
// removes both Orvex and or_vex, so matching ignores case and underscores. A tag erase keeps the
// tag as typed (SRV), while path keys take the daemon's text.
INSTANTIATE_TEST_SUITE_P(
    operations, cfset_patch_test,
    testing::Values(patch_case_t{{"Root.AdminGroups", "wheel", "--Add"}, "Root.AdminGroups = wheel|Orvex|or_vex|wheel"},
                    patch_case_t{{"Root.AdminGroups", "ORVEX", "-e"}, "Root.AdminGroups = wheel"},
                    patch_case_t{{"Root.AdminGroups", "wheel", "-e"}, "Root.AdminGroups = Orvex|or_vex"},
                    patch_case_t{{"Root.LogLevel", "-r"}, "Root.LogLevel = <nil>"},
                    patch_case_t{{"LookupD.Ad", "new", "-a"}, "LookupD.Ad.new = <map>"},
                    patch_case_t{{"LookupD.Ad", "SRV", "-e"}, "LookupD.Ad.SRV = <nil>"},
                    patch_case_t{{"lookupd.ad.srv.port", "636"}, "LookupD.Ad.srv.Port = 636"}));

struct refusal_case_t {
    std::vector<std::string> args;
    int status;
    std::string err;
};

class cfset_refusal_test : public cfset_test, public testing::WithParamInterface<refusal_case_t> {};

TEST_P(cfset_refusal_test, refuses_without_sending_a_patch)
{
    tool_result_t result = cfset(GetParam().args);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_EQ(result.err, GetParam().err);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(daemon_->patches().empty());
}

// Usage errors end with 60, unknown paths with 66, and section or tag conflicts with 61. s_r_v
// matches srv, so the tag counts as existing. Unknown paths are reported with the known part in
// the daemon's spelling.
INSTANTIATE_TEST_SUITE_P(
    refusals, cfset_refusal_test,
    testing::Values(
        refusal_case_t{{}, 60, "Error: Missed option name\n"},
        refusal_case_t{{"Root"}, 60, "Error: Missed option name\n"},
        refusal_case_t{{"Root.LogLevel"}, 60, "Error: Missed option value\n"},
        refusal_case_t{{"Root.LogLevel", "x", "-a", "-e"}, 60, "Error: Incompatible commad line options\n"},
        refusal_case_t{{"Root.Nope", "1"}, 66, "Error: Unknown option Root.Nope\n"},
        refusal_case_t{{"root.log_level.X", "1"}, 66, "Error: Unknown option Root.LogLevel.X\n"},
        refusal_case_t{{"Root.", "1"}, 66, "Error: Unknown option Root.\n"},
        refusal_case_t{{"LookupD.Ad", "x"}, 61, "Error: Cannot set tagged option LookupD.Ad\n"},
        refusal_case_t{{"LookupD.Ad", "s_r_v", "-a"}, 61, "Error: Tag \"s_r_v\" exists for LookupD.Ad\n"},
        refusal_case_t{{"LookupD.Ad", "other", "-e"}, 60, "Error: Tag \"other\" is not found for LookupD.Ad\n"},
        refusal_case_t{{"Root.AdminGroups", "staff", "-e"}, 60,
                       "Error: Value \"staff\" is not found for Root.AdminGroups\n"},
        refusal_case_t{{"LookupD.Ad", "-r"}, 61, "Error: Cannot reset section\n"}));

TEST_F(cfset_test, every_rejected_item_is_printed_and_the_status_is_68)
{
    // Adds one verdict for Root.LogLevel. Which of the two limits is present picks the message
    // that the expected output pairs with it.
    auto reject = [this](ox::ErrorCode code, const char* lower, const char* upper) {
        ox::SetOptionResultItem* item = daemon_->verdicts.add_item();
        item->set_option("Root.LogLevel");
        item->set_result(code);
        if (lower)
            item->set_lower_limit(lower);
        if (upper)
            item->set_upper_limit(upper);
    };
    // The EC_OK verdict prints nothing, and the EC_UNKNOWN_OPTION one ignores its limits; the
    // other five verdicts print one line each, and the status is 68.
    reject(ox::EC_OK, nullptr, nullptr);
    reject(ox::EC_INVALID_OPTION_VALUE, "1", "5");
    reject(ox::EC_INVALID_OPTION_VALUE, "1", nullptr);
    reject(ox::EC_INVALID_OPTION_VALUE, nullptr, "5");
    reject(ox::EC_INVALID_OPTION_VALUE, nullptr, nullptr);
    reject(ox::EC_UNKNOWN_OPTION, "ignored", "ignored");
    tool_result_t result = cfset({"Root.LogLevel", "9"});
    EXPECT_EQ(result.status, 68);
    EXPECT_EQ(result.err, "Error: Root.LogLevel: Value should be between \"1\" and \"5\"\n"
                          "Error: Root.LogLevel: Value should be greater or equal to \"1\"\n"
                          "Error: Root.LogLevel: Value should be less or equal to \"5\"\n"
                          "Error: Root.LogLevel: Invalid option value\n"
                          "Error: Root.LogLevel: Unknown option\n");
}

// A list that the daemon could just send grows past the admin link's frame
// with the added value: the tool refuses before it sends the change, which the
// daemon would drop the link for.
TEST_F(cfset_test, a_change_above_the_admin_frame_is_refused_before_it_is_sent)
{
    const std::string item(1000, 'g');
    ox::Vadodor2AdminMessage reply;
    reply.set_tag(ox::Vadodor2AdminMessage::GET_LEXMAP_RESPONSE);
    *reply.mutable_active_map() = lex_tree({"Root.LogLevel=Notice", "Root.AdminGroups="});
    // option(0) is Root and its option(1) is AdminGroups, following the order given to lex_tree.
    auto& groups = *reply.mutable_active_map()->mutable_option(0)->mutable_map()->mutable_option(1)->mutable_value();
    // Adds 1000-byte items while the reply plus one more item and 3 bytes still fits in 1048576
    // bytes. The list the daemon holds can still be sent, but adding item cannot.
    while (reply.ByteSizeLong() + item.size() + 3 <= 1048576)
        groups.add_item(item);
    daemon_->active = reply.active_map();
    tool_result_t result = cfset({"Root.AdminGroups", item, "-a"});
    // The exit status is the numeric value of EC_BAD_MESSAGE_SIZE.
    EXPECT_EQ(result.status, ox::EC_BAD_MESSAGE_SIZE);
    EXPECT_THAT(result.err, testing::MatchesRegex("Error: Option Root.AdminGroups takes 10[0-9]{5} bytes, more than "
                                                  "the admin link's frame of 1048576 bytes: edit the INI file and "
                                                  "reload\n"));
    EXPECT_TRUE(daemon_->patches().empty());
}

// Options that the daemon cannot send over the admin link: a set or a reset
// replaces the value without it, what the option is told by its default; a
// tag is added or erased with its one entry, asked for alone; an add or an
// erase that needs the whole value (a list's, or the entry of a tag that is
// itself too large) is refused with the size that did not pass.
TEST_F(cfset_test, an_option_too_large_to_send_is_set_or_reset_and_not_edited)
{
    // A mutable copy of the active map. get and make_map / make_list reach or create each level.
    cf_lex_map_t active(daemon_->active);
    auto& groups = active.get("Root").make_map().get("AdminGroups").make_list();
    auto& tags = active.get("LookupD").make_map().get("Ad").make_map();
    // Ten small tags, t0 to t9, each with one 100-byte port.
    for (int i = 0; i < 10; ++i)
        tags.get("t" + std::to_string(i)).make_map().get("Port").make_list() = {std::string(100, 'p')};
    // One tag makes the tagged option too large to send, and is so itself.
    auto& big_ports = tags.get("big").make_map().get("Port").make_list();
    // 11000 items of 100 bytes are 1,100,000 bytes, above the 1048576-byte frame. This makes
    // AdminGroups, the big tag and with it LookupD.Ad each too large to send.
    for (int i = 0; i < 11000; ++i) {
        groups.push_back(std::string(100, 'g'));
        big_ports.push_back(std::string(100, 'p'));
    }
    // The defaults tell the kinds: an empty AdminGroups value marks a list, and an empty Ad map
    // marks a tagged section.
    cf_lex_map_t defaults(lex_tree({"Root.LogLevel=Notice", "Root.AdminGroups="}));
    defaults.get("LookupD").make_map().get("Ad").make_map();
    // A daemon for each case, to count its patches.
    auto serve = [&] {
        daemon_.reset();
        daemon_ = std::make_unique<config_daemon_t>(dir_);
        active.to_proto(&daemon_->active);
        defaults.to_proto(&daemon_->hardcoded);
        daemon_->frame_limit = 1048576;
    };

    // Seven digits starting at 1 match any size from 1000000 up, as the error text reports it.
    const std::string too_large = " takes [1-9][0-9]{6} bytes, more than the admin link's frame of 1048576 bytes: edit "
                                  "the INI file and reload\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err, patch;
    } cases[] = {
        {{"root.admin_groups", "staff"}, 0, "", "Root.AdminGroups = staff"},
        {{"Root.AdminGroups", "-r"}, 0, "", "Root.AdminGroups = <nil>"},
        {{"Root.AdminGroups", "wheel", "-a"}, 7, "Error: Option Root.AdminGroups" + too_large, "patches: 0"},
        {{"Root.AdminGroups", "wheel", "-e"}, 7, "Error: Option Root.AdminGroups" + too_large, "patches: 0"},
        {{"LookupD.Ad", "-r"}, 61, "Error: Cannot reset section\n", "patches: 0"},
        {{"lookupd.ad", "t1", "-e"}, 0, "", "LookupD.Ad.t1 = <nil>"},
        {{"LookupD.Ad", "new", "-a"}, 0, "", "LookupD.Ad.new = <map>"},
        {{"LookupD.Ad", "T_1", "-a"}, 61, "Error: Tag \"T_1\" exists for LookupD.Ad\n", "patches: 0"},
        {{"LookupD.Ad", "gone", "-e"}, 60, "Error: Tag \"gone\" is not found for LookupD.Ad\n", "patches: 0"},
        {{"LookupD.Ad", "big", "-e"}, 7, "Error: Option LookupD.Ad" + too_large, "patches: 0"},
        // A path cannot name a tag with a dot alone.
        {{"LookupD.Ad", "a.b", "-a"}, 7, "Error: Option LookupD.Ad" + too_large, "patches: 0"},
        // A tag's option has no default of its own to tell what it is.
        {{"LookupD.Ad.big.Port", "1"}, 7, "Error: Option LookupD.Ad.big.Port" + too_large, "patches: 0"},
    };
    // err is matched as a regular expression, so the dots in the plain messages match any
    // character, themselves included.
    for (const auto& [args, status, err, sent] : cases) {
        serve();
        tool_result_t result = cfset(args);
        EXPECT_EQ(result.status, status) << args.front();
        EXPECT_THAT(result.err, testing::MatchesRegex(err)) << args.front();
        EXPECT_EQ(patch(), sent) << args.front();
    }
}

// However many tags the option holds, adding or erasing one reads that tag's
// entry alone, which a daemon answers in what the entry weighs; only -d,
// which logs the option's value before the change, reads it whole first.
TEST_F(cfset_test, adding_or_erasing_a_tag_reads_that_tag_alone)
{
    // Each case lists the paths the daemon was asked for. A tag is asked for under the path as
    // typed. A list add asks for the new item's path. With -d, or with a dotted tag, the whole
    // option is read.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> asked;
    } cases[] = {
        {{"LookupD.Ad", "new", "-a"}, {"LookupD.Ad.new"}},
        {{"lookupd.ad", "SRV", "-e"}, {"lookupd.ad.SRV"}},
        {{"Root.AdminGroups", "staff", "-a"}, {"Root.AdminGroups.staff"}},
        {{"LookupD.Ad", "new", "-a", "-d"}, {"LookupD.Ad"}},
        {{"LookupD.Ad", "a.b", "-a"}, {"LookupD.Ad"}},
    };
    for (const auto& [args, asked] : cases) {
        // A new daemon per case, so asked_paths and patches hold only this run.
        daemon_.reset();
        daemon_ = std::make_unique<config_daemon_t>(dir_);
        daemon_->active = lex_tree({"Root.AdminGroups=wheel", "LookupD.Ad.srv.Port=389"});
        tool_result_t result = cfset(args);
        EXPECT_EQ(result.status, 0) << args.front() << ": " << result.err;
        EXPECT_EQ(daemon_->asked_paths(), asked) << args.front();
        EXPECT_EQ(daemon_->patches().size(), 1u) << args.front();
    }
}

TEST_F(cfset_test, debug_lines_show_the_change_and_never_a_secret)
{
    // With -d the password value is logged as "***" in both the set line and the patch line, while
    // the patch itself carries the new value.
    tool_result_t result = cfset({"LookupD.Ad.srv.Password", "new-secret", "-d"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Debug: Set option LookupD.Ad.srv.Password to \"***\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Patch: LookupD.Ad.srv.Password = \"***\"\n"));
    // The search for "secret" catches both the old value and "new-secret".
    EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
    EXPECT_EQ(patch(), "LookupD.Ad.srv.Password = new-secret");

    // Erasing the tag with -d logs each entry of its previous value: Port is shown, Password is
    // masked.
    result = cfset({"LookupD.Ad", "srv", "-e", "-d"});
    EXPECT_THAT(result.out, HasSubstr("Debug: Previous value: LookupD.Ad.srv.Password = \"***\"\n"));
    EXPECT_THAT(result.out, HasSubstr("Debug: Previous value: LookupD.Ad.srv.Port = \"389\"\n"));
    EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
}

} // namespace
