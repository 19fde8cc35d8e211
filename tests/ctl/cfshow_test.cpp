// orvex-ctl cfshow against the daemon's configuration requests played by the
// test, and the option list it prints.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <google/protobuf/unknown_field_set.h>

#include "common/lex_map.h"
#include "config_daemon.h"
#include "ctl/commands/option_list.h"
#include "ctl/locale.h"
#include "tool_process.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

class cfshow_test : public testing::Test {
protected:
    void SetUp() override
    {
        daemon_ = std::make_unique<config_daemon_t>(dir_);
        daemon_->active = lex_tree({"Root.LogLevel=Notice", "Root.AdminGroups=wheel|orvex", "FileCheck.LogLevel=Info",
                                    "ScanEngine.LogLevel=Debug", "LookupD.Ad.srv.Password=secret"});
        daemon_->hardcoded = lex_tree({"Root.LogLevel=Notice", "Root.AdminGroups=wheel|orvex",
                                       "FileCheck.LogLevel=Info", "ScanEngine.LogLevel=Info"});
        daemon_->master = lex_tree({"ScanEngine.LogLevel=Debug"});
        daemon_->installed = {"File_Check"};
    }

    void TearDown() override
    {
        daemon_.reset();
    }

    // The peak resident memory in KiB of `cfshow <arguments>`, as GNU time
    // measures it; its output in `result`.
    long peak_kib(const std::vector<std::string>& arguments, tool_result_t& result)
    {
        // The sanitizer's quarantine of freed memory would hide what is live.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string report = dir_ + "/peak";
        std::vector<std::string> command = {"cfshow"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        result = tool_process_t(command,
                                {{"ORV_PUBLIC_SOCKET", daemon_->public_path},
                                 {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"}},
                                "", {"time", "-f", "%M", "-o", report})
                     .wait();
        return std::stol(read_file(report));
    }

    tool_result_t cfshow(std::vector<std::string> args)
    {
        args.insert(args.begin(), "cfshow");
        return run_tool(args, {{"ORV_PUBLIC_SOCKET", daemon_->public_path}});
    }

    temp_dir_t temp_{"ctl-"};
    std::string dir_ = temp_.path().string();
    std::unique_ptr<config_daemon_t> daemon_;
};

TEST_F(cfshow_test, without_query_shows_only_installed_sections_and_root)
{
    daemon_->appinfo_without_daemon_first = true;
    tool_result_t result = cfshow({});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Root.LogLevel = Notice\nRoot.AdminGroups = wheel\nRoot.AdminGroups = orvex\n"
                          "FileCheck.LogLevel = Info\n");
    EXPECT_TRUE(daemon_->subscribed());
    // Of the daemon's configuration only the sections it prints, in the order
    // of the daemon's trees.
    EXPECT_THAT(daemon_->asked_paths(), ElementsAre("Root", "File_Check"));
}

TEST_F(cfshow_test, a_query_matches_pieces_ignoring_case_and_underscores_without_subscribing)
{
    tool_result_t result = cfshow({"root.log_level"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Root.LogLevel = Notice\n");
    EXPECT_FALSE(daemon_->subscribed());
    // A section that is not installed is shown when named.
    EXPECT_EQ(cfshow({"ScanEngine"}).out, "ScanEngine.LogLevel = Debug\n");
}

TEST_F(cfshow_test, value_prints_the_bare_value_of_exactly_one_option)
{
    tool_result_t result = cfshow({"Root.LogLevel", "--Value"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Notice\n");

    result = cfshow({"Root.AdminGroups", "--Value"});
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "Error: More than one option value found\n");
}

TEST_F(cfshow_test, ini_prints_sections_with_their_keys_and_an_empty_line)
{
    tool_result_t result = cfshow({"--Ini", "Root"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "[Root]\nLogLevel = Notice\nAdminGroups = wheel\nAdminGroups = orvex\n\n");
}

TEST_F(cfshow_test, control_characters_are_escaped_and_a_value_s_tabs_and_backslashes_kept_in_every_layout)
{
    // Values that a local user wrote into the GUI section: a title, a
    // clear-screen sequence and a bell, beside a path with backslashes and a
    // list of columns parted by a TAB, which reads back only as a TAB. A
    // name shows its TAB as `ls -b` does.
    daemon_->active = lex_tree({"Gui.Title=\x1b]0;owned\a\x1b[2J", "Gui.Dir=C:\\x\\y", "Gui.Columns=\ta\tb\t",
                                "My\tGui.Key=\t"});
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"Gui"}, "Gui.Title = \\033]0;owned\\a\\033[2J\nGui.Dir = C:\\x\\y\nGui.Columns = \ta\tb\t\n"},
        {{"Gui", "--Ini"}, "[Gui]\nTitle = \\033]0;owned\\a\\033[2J\nDir = C:\\x\\y\nColumns = \"\ta\tb\t\"\n\n"},
        {{"Gui.Title", "--Value"}, "\\033]0;owned\\a\\033[2J\n"},
        {{"Gui.Dir", "--Value"}, "C:\\x\\y\n"},
        {{"Gui.Columns", "--Value"}, "\ta\tb\t\n"},
        {{"My\tGui"}, "My\\tGui.Key = \t\n"},
        {{"My\tGui", "--Ini"}, "[My\\tGui]\nKey = \"\t\"\n\n"},
    };
    for (const auto& [args, out] : cases) {
        tool_result_t result = cfshow(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out) << args.front();
    }
}

TEST_F(cfshow_test, queries_that_match_nothing_fail)
{
    for (const char* query : {"NoSuch", "Root.", ".LogLevel", "Root.LogLevel.X"}) {
        tool_result_t result = cfshow({query});
        EXPECT_EQ(result.status, 125) << query;
        EXPECT_EQ(result.err, "Error: No options found\n") << query;
        EXPECT_EQ(result.out, "") << query;
    }
}

TEST_F(cfshow_test, changed_reads_the_master_tree_and_knows_unchanged_options)
{
    EXPECT_EQ(cfshow({"--Changed", "--Uncut"}).out, "ScanEngine.LogLevel = Debug\n");
    // Present in the defaults but unchanged: nothing to print, and no failure.
    tool_result_t result = cfshow({"--Changed", "Root.LogLevel"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(cfshow({"--Changed", "Root.Nope"}).status, 125);
}

// A configuration whose whole tree the daemon cannot send, nor its section
// Big alone: the tool asks for what it shows, section by section where the
// whole tree would not pass, and reports the daemon's refusal as its error,
// never as an empty configuration.
TEST_F(cfshow_test, an_answer_too_large_to_send_is_asked_for_by_parts_or_is_the_daemons_error)
{
    ox::LexMap big = lex_tree({"Big.List="});
    ox::LexValue& list = *big.mutable_option(0)->mutable_map()->mutable_option(0)->mutable_value();
    for (int i = 0; i < 100; ++i)
        list.add_item(std::string(100, 'b'));
    daemon_->active.MergeFrom(big);
    daemon_->hardcoded = lex_tree({"Root.LogLevel=Notice", "FileCheck.LogLevel=Info", "Big.List="});
    daemon_->frame_limit = 8000;
    const std::string refusal = "Error: GET_LEXMAP_RESPONSE of 10[0-9]{3} bytes passes the link's frame limit "
                                "of 8000 bytes\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{},
         0,
         "Root.LogLevel = Notice\nRoot.AdminGroups = wheel\nRoot.AdminGroups = orvex\nFileCheck.LogLevel = Info\n",
         ""},
        {{"--Ini"}, 0, "[Root]\nLogLevel = Notice\nAdminGroups = wheel\nAdminGroups = orvex\n\n"
                       "[FileCheck]\nLogLevel = Info\n\n", ""},
        {{"Root.LogLevel", "--Value"}, 0, "Notice\n", ""},
        {{"--Uncut"}, ox::EC_BAD_MESSAGE_SIZE, "", refusal},
        {{"Big"}, ox::EC_BAD_MESSAGE_SIZE, "", refusal},
    };
    for (const auto& [args, status, out, err] : cases) {
        tool_result_t result = cfshow(args);
        EXPECT_EQ(result.status, status) << testing::PrintToString(args);
        EXPECT_EQ(result.out, out) << testing::PrintToString(args);
        EXPECT_THAT(result.err, testing::MatchesRegex(err)) << testing::PrintToString(args);
    }
}

// A section of 20,000 tags, 120,000 lines: the tool prints them as it walks
// the answer where it lies in the frame received, holding little more than
// the frame (and for the INI layout a small record a line); a tool that holds
// the tree parsed into objects needs twelve times the answer's size or more.
TEST_F(cfshow_test, a_large_answer_is_printed_holding_little_more_than_its_size)
{
    std::vector<std::string> lines = {"Root.LogLevel=Notice"};
    for (int i = 0; i < 20000; ++i) {
        const std::string tag = "LookupD.Ad.DirectoryServer_" + std::to_string(i);
        for (const char* option : {".Host=dc", ".User=reader", ".Dn=ou=people,dc=example,dc=org,n=", ".Port=389|"})
            lines.push_back(tag + option + std::to_string(i));
        lines.push_back(tag + ".Password=secret");
    }
    daemon_->active = lex_tree(lines);
    const long answer_kib = static_cast<long>(daemon_->active.ByteSizeLong() >> 10);

    tool_result_t small;
    const long baseline = peak_kib({"Root.LogLevel"}, small);
    ASSERT_EQ(small.status, 0) << small.err;
    // The INI layout keeps a record of 40 bytes a line and each section's
    // name: about four times the answer here, five with the sanitizers.
    const struct {
        std::vector<std::string> arguments;
        long lines;
        long allowed_multiple;
    } layouts[] = {{{"LookupD.Ad"}, 120000, 2}, {{"LookupD.Ad", "--Ini"}, 160000, 8}};
    for (const auto& layout : layouts) {
        tool_result_t large;
        const long peak = peak_kib(layout.arguments, large);
        EXPECT_EQ(large.status, 0) << large.err;
        EXPECT_EQ(std::count(large.out.begin(), large.out.end(), '\n'), layout.lines) << large.err;
        EXPECT_LT(peak - baseline, layout.allowed_multiple * answer_kib)
            << layout.arguments.back() << ": KiB above the baseline of " << baseline
            << " KiB for an answer of " << answer_kib << " KiB";
    }
}

// Protobuf merges the pieces of a value list that a daemon sends apart into
// one list: two million empty pieces of one option (a 4 MB answer) cost the
// tool no more than the answer's own size, as they did when it parsed them.
TEST_F(cfshow_test, a_value_sent_in_many_pieces_costs_no_more_than_its_bytes)
{
    daemon_->active = lex_tree({"Root.LogLevel=Notice", "Root.AdminGroups=wheel"});
    ox::LexOption& groups = *daemon_->active.mutable_option(0)->mutable_map()->mutable_option(1);
    google::protobuf::UnknownFieldSet& pieces = *groups.GetReflection()->MutableUnknownFields(&groups);
    for (int i = 0; i < 2000000; ++i)
        pieces.AddLengthDelimited(ox::LexOption::kValueFieldNumber, "");
    const long answer_kib = static_cast<long>(daemon_->active.ByteSizeLong() >> 10);

    tool_result_t small, large;
    const long baseline = peak_kib({"Root.LogLevel"}, small);
    ASSERT_EQ(small.status, 0) << small.err;
    const long peak = peak_kib({"Root.AdminGroups"}, large);
    EXPECT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(large.out, "Root.AdminGroups = wheel\n");
    EXPECT_LT(peak - baseline, 2 * answer_kib)
        << "KiB above the baseline of " << baseline << " KiB for an answer of " << answer_kib << " KiB";
}

TEST_F(cfshow_test, secrets_are_masked_for_users_other_than_root)
{
    // Even a daemon that hands out the secret gets it masked by the tool.
    if (::geteuid() != 0) {
        EXPECT_EQ(cfshow({"LookupD"}).out, "LookupD.Ad.srv.Password = ***\n");
        GTEST_SKIP() << "running as nobody needs root";
    }
    EXPECT_EQ(cfshow({"LookupD"}).out, "LookupD.Ad.srv.Password = secret\n");
    namespace fs = std::filesystem;
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(daemon_->public_path, fs::perms::all, fs::perm_options::add);
    tool_result_t result = run_tool_as_nobody({"cfshow", "LookupD"}, {{"ORV_PUBLIC_SOCKET", daemon_->public_path}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "LookupD.Ad.srv.Password = ***\n");
}

// The tree as the tool reads it from its bytes (as the nested tree of an
// option), which `bytes` keeps.
oc_wire_lexmap_t received(const ox::LexMap& tree, std::string& bytes)
{
    ox::LexOption holder;
    *holder.mutable_map() = tree;
    bytes = holder.SerializePartialAsString();
    return oc_wire_lexmap_t::read({bytes, ox::LexOption::kMapFieldNumber}, 1).value();
}

// The pairs that the walk hands on, as (path, value).
std::vector<std::pair<std::string, std::string>> walked(const ox::LexMap& tree)
{
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> pairs;
    oc_walk_options(received(tree, bytes), [](std::string_view) { return true; },
                    [&](const oc_option_t& option) { pairs.emplace_back(option.path, option.value()); });
    return pairs;
}

// The lines of the INI layout of every pair of the tree.
std::vector<std::string> ini_lines(const ox::LexMap& tree)
{
    std::string bytes;
    oc_ini_layout_t layout;
    oc_walk_options(received(tree, bytes), [](std::string_view) { return true; },
                    [&](const oc_option_t& option) { layout.add(option, option.path == "A.Secret"); });
    std::vector<std::string> lines;
    layout.write([&](const std::string& line) { lines.push_back(line); });
    return lines;
}

// The trees one after the other, as one tree.
ox::LexMap joined(std::initializer_list<ox::LexMap> trees)
{
    ox::LexMap tree;
    for (const ox::LexMap& part : trees)
        tree.MergeFrom(part);
    return tree;
}

TEST(cfshow_option_list, flattens_lists_and_nested_trees_in_order)
{
    oc_setup_locale();
    ox::LexMap tree = lex_tree({"A.List=x|y|z", "A.Empty=", "B.Tagged.t1.Key=v"});
    tree.add_option()->set_key("C");  // nil: adds nothing
    EXPECT_THAT(walked(tree), ElementsAre(Pair("A.List", "x"), Pair("A.List", "y"), Pair("A.List", "z"),
                                          Pair("A.Empty", ""), Pair("B.Tagged.t1.Key", "v")));
}

TEST(cfshow_option_list, ini_layout_names_nested_sections_by_their_path_and_quotes_values)
{
    oc_setup_locale();
    const ox::LexMap tree = joined({lex_tree({"A.One=1"}), lex_tree({"B.T.t1.Key= lead"}),
                                    lex_tree({"A.Two=say \"hi\"\nbye", "A.Empty=", "A.Secret=s"})});
    EXPECT_THAT(ini_lines(tree), ElementsAre("[A]", "One = 1", "Two = \"say \"\"hi\"\"\nbye\"", "Empty = ",
                                             "Secret = ***", "", "[B.T.t1]", "Key = \" lead\"", ""));
    EXPECT_THROW(ini_lines(joined({lex_tree({"A.One=1"}), lex_tree({"Top=1"})})), std::runtime_error);
    EXPECT_THROW(ini_lines(lex_tree({"A.Bad-key=1"})), std::runtime_error);
}

TEST(cfshow_option_list, ini_quotes_only_values_that_would_not_read_back)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"plain", "plain"},       {"in side", "in side"},     {"tail ", "\"tail \""},
        {"\tx", "\"\tx\""}, {"a\rb", "\"a\rb\""},     {std::string("a\0b", 3), std::string("\"a\0b\"", 5)},
        {"q\"q", "q\"q"},   {"q\"\n", "\"q\"\"\n\""},
    };
    for (const auto& [value, quoted] : cases)
        EXPECT_EQ(oc_ini_quote(value), quoted) << value;
}

} // namespace
