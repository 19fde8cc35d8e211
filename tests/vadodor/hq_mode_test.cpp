// HQ mode end to end with the stand-in as the central-server agent: connect,
// the server's trees, the refusals and the store's file, local changes sent to
// the server, a restart, two disconnects at once and damaged state files.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <boost/algorithm/string/join.hpp>
#include <google/protobuf/text_format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cf_config_bundle.pb.h"
#include "cf_store.pb.h"
#include "common/error.h"
#include "common/lex_map.h"
#include "fcheck_config.pb.h"
#include "ipc_test_client.h"
#include "linux_gui_config.pb.h"
#include "log.pb.h"
#include "root_config.pb.h"
#include "supervisor_test_util.h"
#include "vadodor/config/bundle_lex.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/hq_store.h"
#include "vadodor/hq_store_file.h"
#include "vadodor/monitor.h"
#include "vadodor/supervisor.h"
#include "vadodor/tasks/hqagent_task.h"
#include "vadodor/token_store.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;
using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

// The sections the agent reports as managed, as the configuration builds them.
const std::vector<ox::Application> managed = {
    ox::APP_VADODOR,      ox::APP_FILE_CHECK,  ox::APP_GATED, ox::APP_LINUX_GUI,  ox::APP_LINUX_WARDEN, ox::APP_LINUX_FIREWALL,
    ox::APP_SCAN_ENGINE,  ox::APP_ICAPD,       ox::APP_SMB_WARDEN, ox::APP_LINUX_NSS, ox::APP_MAILD,
};

// The state letter of a process in /proc/<pid>/stat ('T' when stopped).
char process_state(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(") ");
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

class hq_mode_test : public supervisor_fixture_t {
protected:
    hq_mode_test()
    {
        write_server_trees();
        ::setenv("ORVEX_STANDIN_HQAgent", ("config;hq-config:" + trees_path() + ";hq-hold:" + hold_path()).c_str(), 1);
    }
    ~hq_mode_test() override
    {
        inventory_.reset();
        ::unsetenv("ORVEX_STANDIN_HQAgent");
    }

    void start() { start_daemon("\n[HQAgent]\nExePath = " + standin(ox::APP_HQAGENT) + "\n"); }

    // The server sets a value of a managed option, and paths it may not set;
    // with a patch, it sends that INI text too, and the options of `more`.
    void write_server_trees(const std::string& ini_patch = "", const cf_lex_map_t& more = {})
    {
        cf_lex_map_t trees;
        if (!ini_patch.empty())
            trees.get("orvex.ini").make_list() = {ini_patch};
        for (ox::Application app : managed)
            trees.get(cf_ini_section_for_app(app)).make_map();
        trees.get("Root").make_map().get("PublicSocketPath").make_list() = {"/tmp/server.sock"};
        cf_lex_map_t& fcheck = trees.get("FileCheck").make_map();
        fcheck.get("MaxCacheSize").make_list() = {"4096"};
        fcheck.get("ExePath").make_list() = {"/bin/false"};
        for (const auto& [section, options] : more)
            for (const auto& [key, value] : *options.map())
                trees.get(section).make_map().get(key) = value;
        ox::LexMap wire;
        trees.to_proto(&wire);
        std::string text;
        google::protobuf::TextFormat::PrintToString(wire, &text);
        std::ofstream(trees_path()) << text;
    }

    std::string trees_path() const { return (dir_.path() / "trees.txt").string(); }
    std::string hold_path() const { return (dir_.path() / "release").string(); }
    std::string admin_path() const { return (dir_.path() / "admin.sock").string(); }
    std::string store_path() const { return (dir_.path() / "hq_store.cfg").string(); }
    cf_hq_store_t& hq() { return inventory_->hq_store(); }

    const ox::FCheckConfig& fcheck()
    {
        return static_cast<const ox::FCheckConfig&>(*cf_bundle_get_config(*store().active(), ox::APP_FILE_CHECK));
    }
    const ox::RootConfig& root()
    {
        return static_cast<const ox::RootConfig&>(*cf_bundle_get_config(*store().active(), ox::APP_VADODOR));
    }

    template <typename Message>
    Message receive(ipc_test_client_t& client)
    {
        Message message;
        bool received = false;
        EXPECT_TRUE(run_until([&] { return received = received || client.try_read(message); }));
        return message;
    }

    static admin_in request(admin_in::MessageTag tag)
    {
        admin_in message;
        message.set_tag(tag);
        return message;
    }

    admin_out connect(ipc_test_client_t& admin)
    {
        admin_in message = request(admin_in::CONNECT_TO_HQ_REQUEST);
        message.mutable_hq_data()->set_server("hq.example:2222");
        admin.send(message);
        return receive<admin_out>(admin);
    }

    // Connects and waits for the server's trees to switch the daemon to HQ mode.
    void enter_hq_mode(ipc_test_client_t& admin)
    {
        admin_out reply = connect(admin);
        ASSERT_EQ(reply.tag(), admin_out::CONNECT_TO_HQ_RESPONSE);
        ASSERT_FALSE(reply.has_error()) << reply.ShortDebugString();
        ASSERT_TRUE(run_until([&] { return fcheck().max_cache_size() == 4096u; }));
        ASSERT_EQ(hq().state(), cf_hq_state_t::hq_mode);
    }
};

TEST_F(hq_mode_test, connect_switches_to_the_server_trees_and_local_ini_edits_are_refused)
{
    start();
    const std::string local_socket = root().public_socket_path();
    ipc_test_client_t admin(admin_path());
    admin_out reply = connect(admin);
    ASSERT_FALSE(reply.has_error()) << reply.ShortDebugString();
    const std::size_t reloads_before = log_->count("Supervisor: config changed for");
    // The switch reloads once; the server answers the host's settings with
    // its trees, which reload once more.
    ASSERT_TRUE(run_until([&] { return fcheck().max_cache_size() == 4096u; }));
    EXPECT_EQ(hq().state(), cf_hq_state_t::hq_mode);
    EXPECT_EQ(log_->count("Supervisor: config changed for") - reloads_before, 2u);
    EXPECT_EQ(cf_hq_store_read(store_path(), cf_hq_store_key("OrvexHQ-01")).state(), cf::ST_HQ_MODE);

    // The server's value applies; the paths it sent do not.
    EXPECT_EQ(fcheck().max_cache_size(), 4096u);
    EXPECT_EQ(fcheck().exe_path(), standin(ox::APP_FILE_CHECK));
    EXPECT_EQ(root().public_socket_path(), local_socket);
    EXPECT_TRUE(log_->contains("HQStore: [FileCheck] ExePath is not taken from the server"));
    EXPECT_TRUE(log_->contains("HQStore: [Root] PublicSocketPath is not taken from the server"));

    for (admin_in::MessageTag tag : {admin_in::SET_INI_SECTION_REQUEST, admin_in::GET_INI_SECTION_REQUEST}) {
        admin_in edit = request(tag);
        edit.set_section("FileCheck");
        edit.set_ini_data("MaxCacheSize = 1\n");
        admin.send(edit);
        admin_out refused = receive<admin_out>(admin);
        EXPECT_EQ(refused.error().code(), ox::EC_STANDALONE_MODE_ONLY) << admin_in::MessageTag_Name(tag);
    }
    admin_out again = connect(admin);
    EXPECT_EQ(again.error().code(), ox::EC_INVALID_STATE);

    // An untrusted client may not leave HQ mode.
    ipc_test_client_t public_client((dir_.path() / "public.sock").string());
    ox::Public2VadodorMessage leave;
    leave.set_tag(ox::Public2VadodorMessage::DISCONNECT_FROM_HQ_REQUEST);
    public_client.send(leave);
    EXPECT_EQ(receive<ox::Vadodor2PublicMessage>(public_client).error().code(), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(hq().state(), cf_hq_state_t::hq_mode);
}

TEST_F(hq_mode_test, the_server_sets_scan_scopes_but_no_file_the_daemon_writes_or_reads)
{
    cf_lex_map_t more;
    auto set = [&more](const std::string& section, const std::string& key, const std::string& value) {
        more.get(section).make_map().get(key).make_list() = {value};
    };
    // Taken: scan scopes, a log target that is no file, a rule without a file.
    set("LinuxWarden", "IncludedPath", "/srv");
    set("LinuxGUI", "ExcludedPath", "/srv/cache");
    set("FileCheck", "Log", "Syslog:Local3");
    set("LinuxFirewall", "RuleSet1", "proc in (\"/usr/bin/true\") : PASS");
    // Refused: a log file, a list file named by a rule.
    set("Root", "Log", (dir_.path() / "server.log").string());
    set("LinuxFirewall", "RuleSet0", "proc in file('/etc/shadow') : PASS");
    write_server_trees("", more);
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);

    auto held = [&](const std::string& section, const std::string& key) -> std::string {
        const cf_lex_value_t* tree = hq().lex_map().find(section);
        const cf_lex_value_t* value = tree && tree->map() ? tree->map()->find(key) : nullptr;
        return value && value->list() && !value->list()->empty() ? value->list()->back() : "";
    };
    EXPECT_EQ(held("LinuxWarden", "IncludedPath"), "/srv");
    EXPECT_EQ(held("LinuxGUI", "ExcludedPath"), "/srv/cache");
    EXPECT_EQ(held("FileCheck", "Log"), "Syslog:Local3");
    EXPECT_EQ(held("LinuxFirewall", "RuleSet1"), "proc in (\"/usr/bin/true\") : PASS");
    EXPECT_NE(root().log().path(), (dir_.path() / "server.log").string());
    EXPECT_EQ(held("LinuxFirewall", "RuleSet0"), "");
    for (const char* refused : {"[Root] Log", "[LinuxFirewall] RuleSet0"})
        EXPECT_TRUE(log_->contains(std::string("HQStore: ") + refused + " is not taken from the server")) << refused;
    EXPECT_FALSE(log_->contains("IncludedPath is not taken"));
}

TEST_F(hq_mode_test, a_local_file_or_socket_stays_whatever_the_server_sends_and_rules_choose_only_plain_template_names)
{
    const std::string dir = dir_.path().string();
    const std::string local_log = dir + "/daemon.log";
    const std::string local_milter = dir + "/milter.sock";
    root_options_ = "Log = " + local_log + "\n";
    const std::string local_sections = "[MailD]\nMilterSocket = " + local_milter + "\n";
    const std::string etc_rule = ": set HttpTemplatesDir = \"/etc\"";
    const std::string up_rule = ": set MailTemplatesDir = \"../../../../root\"";
    const std::string plain_rule = ": set HttpTemplatesDir = \"blocked\"";

    // In a tree the server sends a syslog target; in an INI patch a log
    // file that does not read (the journal would reset it to the default).
    cf_lex_map_t tree;
    auto set = [&tree](const std::string& section, const std::string& key, const std::string& value) {
        tree.get(section).make_map().get(key).make_list() = {value};
    };
    set("Root", "Log", "Syslog:Local3");
    set("MailD", "MilterSocket", "0.0.0.0:2525");
    set("LinuxFirewall", "RuleSet0", etc_rule);
    set("LinuxFirewall", "RuleSet1", plain_rule);
    set("ICAPD", "RuleSet0", up_rule);
    const std::string patch = "[Root]\nLog = relative.log\n[MailD]\nMilterSocket = 0.0.0.0:2525\n"
                              "[LinuxFirewall]\nRuleSet0 = " + etc_rule + "\nRuleSet1 = " + plain_rule + "\n"
                              "[ICAPD]\nRuleSet0 = " + up_rule + "\n";

    auto in_effect = [&](const std::string& section, const std::string& key) {
        const cf_lex_map_t active = cf_bundle_to_lex_map(store().active()->bundle());
        const cf_lex_value_t* options = active.find(section);
        const cf_lex_value_t* value = options && options->map() ? options->map()->find(key) : nullptr;
        return value && value->list() ? boost::algorithm::join(*value->list(), "\n") : std::string();
    };
    for (const bool in_patch : {false, true}) {
        SCOPED_TRACE(in_patch ? "INI patch" : "tree");
        if (in_patch) {
            inventory_.reset();
            inventory_ = std::make_unique<cf_inventory_t>();
            std::filesystem::remove(store_path());
        }
        write_server_trees(in_patch ? patch : "", in_patch ? cf_lex_map_t() : tree);
        const std::size_t lines_before = log_->lines().size();
        start_daemon(local_sections + "\n[HQAgent]\nExePath = " + standin(ox::APP_HQAGENT) + "\n");
        ipc_test_client_t admin(admin_path());
        enter_hq_mode(admin);
        // A plain name is taken.
        ASSERT_TRUE(run_until([&] { return in_effect("LinuxFirewall", "RuleSet1").find("\"blocked\"") != std::string::npos; }));

        EXPECT_EQ(root().log().type(), ox::Log::FILE);
        EXPECT_EQ(root().log().path(), local_log);
        EXPECT_EQ(in_effect("MailD", "MilterSocket"), local_milter);
        EXPECT_THAT(in_effect("LinuxFirewall", "RuleSet0"), testing::Not(testing::HasSubstr("/etc")));
        EXPECT_THAT(in_effect("ICAPD", "RuleSet0"), testing::Not(testing::HasSubstr("root")));
        const std::vector<std::string> lines = log_->lines();
        for (const char* refused : {"[Root] Log", "[MailD] MilterSocket", "[LinuxFirewall] RuleSet0", "[ICAPD] RuleSet0"})
            EXPECT_TRUE(std::any_of(lines.begin() + lines_before, lines.end(), [&](const std::string& line) {
                return line.find(std::string("HQStore: ") + refused + " is not taken from the server") != std::string::npos;
            })) << refused;
    }
}

TEST_F(hq_mode_test, local_changes_go_to_the_server_and_survive_a_restart)
{
    start();
    const std::string ini_before = read_file(ini_path());
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);

    cf_lex_map_t patch;
    patch.get("FileCheck").make_map().get("MaxCacheSize").make_list() = {"8192"};
    admin_in set = request(admin_in::SET_LEXMAP_REQUEST);
    patch.to_proto(set.mutable_lexmap());
    admin.send(set);
    admin_out reply = receive<admin_out>(admin);
    EXPECT_FALSE(reply.has_error()) << reply.ShortDebugString();
    EXPECT_EQ(fcheck().max_cache_size(), 8192u);
    EXPECT_TRUE(run_until([&] { return log_->contains("received PUT_HQ_CONFIG_REQUEST lexmap { option { key: \"FileCheck\""); }));
    EXPECT_EQ(read_file(ini_path()), ini_before);

    inventory_.reset();
    inventory_ = std::make_unique<cf_inventory_t>();
    start();
    EXPECT_EQ(hq().state(), cf_hq_state_t::hq_mode);
    EXPECT_EQ(fcheck().max_cache_size(), 8192u);
}

// A section of the server's four times the admin link's frame: its scalar
// option is read alone, by its path, and changed as in standalone mode.
TEST_F(hq_mode_test, a_scalar_option_of_a_section_above_the_admin_frame_is_read_alone_and_changed)
{
    cf_lex_map_t more;
    auto& paths = more.get("LinuxGUI").make_map().get("ExcludedPath").make_list();
    for (int i = 0; i < 20000; ++i)
        paths.push_back("/" + std::to_string(i) + std::string(200, 'p'));
    write_server_trees("", more);
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);

    admin_in get = request(admin_in::GET_LEXMAP_REQUEST);
    get.set_active(true);
    get.set_section("linuxgui.scan_timeout");
    admin.send(get);
    const admin_out option = receive<admin_out>(admin);
    ASSERT_FALSE(option.has_error()) << option.error().ShortDebugString();
    const cf_lex_map_t tree(option.active_map());
    ASSERT_EQ(tree.keys(), std::vector<std::string>{"LinuxGUI"});
    EXPECT_EQ(tree.find("LinuxGUI")->map()->keys(), std::vector<std::string>{"ScanTimeout"});

    cf_lex_map_t patch;
    patch.get("LinuxGUI").make_map().get("ScanTimeout").make_list() = {"45"};
    admin_in set = request(admin_in::SET_LEXMAP_REQUEST);
    patch.to_proto(set.mutable_lexmap());
    admin.send(set);
    const admin_out reply = receive<admin_out>(admin);
    EXPECT_FALSE(reply.has_error()) << reply.error().ShortDebugString();
    for (const ox::SetOptionResultItem& item : reply.setres().item())
        EXPECT_EQ(item.result(), ox::EC_OK) << item.ShortDebugString();
    const auto& gui = static_cast<const ox::LinuxGUIConfig&>(*cf_bundle_get_config(*store().active(), ox::APP_LINUX_GUI));
    EXPECT_EQ(gui.scan_timeout(), 45000u);
    EXPECT_EQ(gui.excluded_path().path_size(), 20000);
}

// The server names sections, in its trees and in its INI patch's headers: a
// name with a line break or a terminal sequence forges no line of the log,
// and a long one fills none.
TEST_F(hq_mode_test, section_names_of_the_server_are_logged_escaped_and_cut)
{
    cf_lex_map_t evil;
    evil.get("Evil\nError: forged line\x1b[31m").make_map().get("X").make_list() = {"1"};
    write_server_trees("[" + std::string(10000, 'A') + "]\nX = 1\n", evil);
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);

    const std::string ignored = " is not managed by the server, its settings are ignored";
    EXPECT_TRUE(log_->contains("Warning: HQStore: [Evil\\nError: forged line\\033[31m]" + ignored));
    EXPECT_TRUE(log_->contains("Warning: HQStore: [" + std::string(253, 'A') + "...]" + ignored));
    for (const std::string& line : log_->lines()) {
        if (line.find("HQStore: ") != std::string::npos) {
            EXPECT_LT(line.size(), 400u) << line.substr(0, 100);
        }
    }
}

// The administrator's log file is no setting of the server's: a server
// whose INI patch fixes [Root] keeps the other options of the section, and
// the administrator's value stays through the server's answer, a reload and
// a restart.
TEST_F(hq_mode_test, the_administrators_log_file_stays_under_a_server_patch_of_its_section)
{
    const std::string old_log = (dir_.path() / "old.log").string();
    const std::string new_log = (dir_.path() / "new.log").string();
    root_options_ = "Log = " + old_log + "\n";
    write_server_trees("[Root]\nLogLevel = Debug\nDebugIpc = Yes\n");
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);
    // The server's answer to the host's first tree, which the stand-in sends.
    ASSERT_TRUE(run_until([&] { return log_->count("--> HQ_CONFIG_NOTIFICATION") >= 2; }));
    ASSERT_TRUE(root().debug_ipc());
    ASSERT_EQ(root().log().path(), old_log);

    cf_lex_map_t patch;
    patch.get("Root").make_map().get("Log").make_list() = {new_log};
    admin_in set = request(admin_in::SET_LEXMAP_REQUEST);
    patch.to_proto(set.mutable_lexmap());
    admin.send(set);
    const admin_out reply = receive<admin_out>(admin);
    EXPECT_FALSE(reply.has_error()) << reply.ShortDebugString();
    // The reload that brings the server's version of the section back.
    run_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(root().log().path(), new_log);
    EXPECT_TRUE(root().debug_ipc());

    // The server answers with its trees and its patch again.
    ox::LexMap trees;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(read_file(trees_path()), &trees));
    hq().on_hq_config(cf_lex_map_t(trees));
    EXPECT_EQ(root().log().path(), new_log);
    EXPECT_TRUE(root().debug_ipc());

    inventory_->supervisor().reload();
    EXPECT_EQ(root().log().path(), new_log);

    inventory_.reset();
    inventory_ = std::make_unique<cf_inventory_t>();
    start();
    EXPECT_EQ(hq().state(), cf_hq_state_t::hq_mode);
    EXPECT_EQ(root().log().path(), new_log);
    EXPECT_TRUE(root().debug_ipc());
}

TEST_F(hq_mode_test, two_disconnects_send_one_request_and_are_answered_in_order)
{
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);

    ipc_test_client_t second(admin_path());
    admin.send(request(admin_in::DISCONNECT_FROM_HQ_REQUEST));
    ASSERT_TRUE(run_until([&] { return hq().state() == cf_hq_state_t::disconnecting; }));
    second.send(request(admin_in::DISCONNECT_FROM_HQ_REQUEST));
    // Requests of one client are served in order: this answer shows that the
    // second disconnect has been taken while the agent holds the first.
    admin_in probe = request(admin_in::GET_LEXMAP_REQUEST);
    probe.set_active(true);
    second.send(probe);
    EXPECT_EQ(receive<admin_out>(second).tag(), admin_out::GET_LEXMAP_RESPONSE);
    EXPECT_EQ(hq().state(), cf_hq_state_t::disconnecting);
    EXPECT_FALSE(std::filesystem::exists(store_path()));

    std::ofstream(hold_path()) << "";
    EXPECT_EQ(receive<admin_out>(admin).tag(), admin_out::DISCONNECT_FROM_HQ_RESPONSE);
    EXPECT_EQ(receive<admin_out>(second).tag(), admin_out::DISCONNECT_FROM_HQ_RESPONSE);
    EXPECT_EQ(hq().state(), cf_hq_state_t::standalone);
    // The agent's standard error reaches the log on its own road.
    EXPECT_TRUE(run_until([&] { return log_->count("received DISCONNECT_FROM_HQ_REQUEST") > 0; }));
    EXPECT_EQ(log_->count("received DISCONNECT_FROM_HQ_REQUEST"), 1u);
    // The local settings are back.
    EXPECT_NE(fcheck().max_cache_size(), 4096u);

    // Standalone: answered at once.
    admin.send(request(admin_in::DISCONNECT_FROM_HQ_REQUEST));
    EXPECT_EQ(receive<admin_out>(admin).tag(), admin_out::DISCONNECT_FROM_HQ_RESPONSE);
}

TEST_F(hq_mode_test, a_change_that_fails_leaves_no_trace_and_the_server_gets_it_undone)
{
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);
    auto set_options = [&](const cf_lex_map_t& patch) {
        admin_in set = request(admin_in::SET_LEXMAP_REQUEST);
        patch.to_proto(set.mutable_lexmap());
        admin.send(set);
        return receive<admin_out>(admin);
    };
    auto set_cache_size = [&](const std::string& size) {
        cf_lex_map_t patch;
        patch.get("FileCheck").make_map().get("MaxCacheSize").make_list() = {size};
        return set_options(patch);
    };
    auto held_cache_size = [&] {
        return hq().lex_map().find("FileCheck")->map()->find("MaxCacheSize")->list()->back();
    };
    // The last tree the server was sent, as the agent received it.
    auto last_received = [&] {
        std::string last;
        for (const std::string& line : log_->lines())
            if (line.find("received PUT_HQ_CONFIG_REQUEST") != std::string::npos)
                last = line;
        return last;
    };

    // The state file cannot be replaced: the server, sent the change, is
    // sent the settings in effect again, also of a section that the INI
    // file leaves to its defaults.
    std::filesystem::remove(store_path());
    std::filesystem::create_directory(store_path());
    const std::string put = "HQAgent-" + std::to_string(inventory_->monitor().hqagent_task()->pid())
                            + ": <-- PUT_HQ_CONFIG_REQUEST FileCheck, GateD";
    const std::size_t puts_before = log_->count(put);
    cf_lex_map_t patch;
    patch.get("FileCheck").make_map().get("MaxCacheSize").make_list() = {"8192"};
    patch.get("GateD").make_map().get("IdleTimeLimit").make_list() = {"45s"};
    EXPECT_TRUE(set_options(patch).has_error());
    EXPECT_EQ(held_cache_size(), "4096");
    EXPECT_EQ(log_->count(put) - puts_before, 2u);
    EXPECT_TRUE(log_->contains("HQStore: The change of [FileCheck], [GateD] is undone; "
                               "the server is sent the previous settings of [FileCheck], [GateD]"));
    ASSERT_TRUE(run_until([&] { return log_->count("received PUT_HQ_CONFIG_REQUEST lexmap { option { key: \"FileCheck\"") == 2; }));
    EXPECT_THAT(last_received(), testing::HasSubstr("key: \"MaxCacheSize\" value { item: \"4KB\" }"));
    EXPECT_THAT(last_received(), testing::ContainsRegex("key: \"GateD\".*key: \"IdleTimeLimit\" value \\{ item: \"30s\" \\}"));
    std::filesystem::remove(store_path());

    // Without an agent the change is refused and a reload does not bring it.
    const pid_t agent = inventory_->monitor().hqagent_task()->pid();
    std::filesystem::remove(standin(ox::APP_HQAGENT));
    ::kill(agent, SIGKILL);
    ASSERT_TRUE(run_until([&] {
        try {
            inventory_->monitor().hqagent_task();
            return false;
        } catch (const std::exception&) {
            return true;
        }
    }));
    EXPECT_EQ(set_cache_size("2048").error().code(), ox::EC_NO_HQAGENT);
    inventory_->supervisor().reload();
    EXPECT_EQ(fcheck().max_cache_size(), 4096u);
}

TEST_F(hq_mode_test, a_change_refused_after_its_save_leaves_no_trace_and_the_daemon_reloads_and_restarts)
{
    start();
    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);
    const std::string refused_log = "/nonexistent-dir/x.log";
    const std::string put = "HQAgent-" + std::to_string(inventory_->monitor().hqagent_task()->pid())
                            + ": <-- PUT_HQ_CONFIG_REQUEST Root";
    const std::size_t puts_before = log_->count(put);

    // The log target is refused after the change was saved and sent.
    cf_lex_map_t patch;
    patch.get("Root").make_map().get("Log").make_list() = {refused_log};
    admin_in set = request(admin_in::SET_LEXMAP_REQUEST);
    patch.to_proto(set.mutable_lexmap());
    admin.send(set);
    EXPECT_TRUE(receive<admin_out>(admin).has_error());

    auto holds_refused_log = [&](const cf_lex_map_t& tree) {
        ox::LexMap wire;
        tree.to_proto(&wire);
        return wire.ShortDebugString().find(refused_log) != std::string::npos;
    };
    EXPECT_FALSE(holds_refused_log(hq().lex_map()));
    cf::Store saved = cf_hq_store_read(store_path(), cf_hq_store_key("OrvexHQ-01"));
    EXPECT_FALSE(saved.map().ShortDebugString().find(refused_log) != std::string::npos);
    // The server, sent the change, is sent the settings in effect again.
    EXPECT_EQ(log_->count(put) - puts_before, 2u);
    EXPECT_TRUE(log_->contains("HQStore: The change of [Root] is undone; the server is sent the previous settings of [Root]"));
    EXPECT_TRUE(run_until([&] {
        const std::vector<std::string> lines = log_->lines();
        std::vector<std::string> received;
        for (const std::string& line : lines)
            if (line.find("received PUT_HQ_CONFIG_REQUEST lexmap { option { key: \"Root\"") != std::string::npos)
                received.push_back(line);
        return received.size() >= 2 && received.back().find(refused_log) == std::string::npos;
    }));

    EXPECT_NO_THROW(inventory_->supervisor().reload());
    inventory_.reset();
    inventory_ = std::make_unique<cf_inventory_t>();
    EXPECT_NO_THROW(start());
    EXPECT_EQ(hq().state(), cf_hq_state_t::hq_mode);
}

TEST_F(hq_mode_test, a_public_client_moves_the_host_only_with_a_token)
{
    start();
    const std::string token = inventory_->token_store().grant_component_token(ox::APP_LINUX_GUI, 1);
    ipc_test_client_t client((dir_.path() / "public.sock").string());
    auto ask = [&](public_in::MessageTag tag, const std::string& with_token, bool with_server) {
        public_in message;
        message.set_tag(tag);
        if (!with_token.empty())
            message.set_token(with_token);
        if (with_server)
            message.mutable_hq_data()->set_server("hq.example:2222");
        client.send(message);
        public_out reply = receive<public_out>(client);
        EXPECT_EQ(static_cast<int>(reply.tag()), static_cast<int>(tag));
        return reply.error().code();
    };
    EXPECT_EQ(ask(public_in::CONNECT_TO_HQ_REQUEST, "", true), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(ask(public_in::CONNECT_TO_HQ_REQUEST, std::string(32, 'x'), true), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(ask(public_in::CONNECT_TO_HQ_REQUEST, token, false), ox::EC_INVALID_ARGUMENT);
    EXPECT_EQ(hq().state(), cf_hq_state_t::standalone);

    ipc_test_client_t admin(admin_path());
    enter_hq_mode(admin);
    EXPECT_EQ(ask(public_in::DISCONNECT_FROM_HQ_REQUEST, "", false), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(ask(public_in::DISCONNECT_FROM_HQ_REQUEST, std::string(32, 'x'), false), ox::EC_PERMISSION_DENIED);
    EXPECT_EQ(hq().state(), cf_hq_state_t::hq_mode);
    std::ofstream(hold_path()) << "";
    EXPECT_EQ(ask(public_in::DISCONNECT_FROM_HQ_REQUEST, token, false), ox::EC_OK);
    EXPECT_EQ(hq().state(), cf_hq_state_t::standalone);
}

TEST_F(hq_mode_test, sections_of_the_server_ini_patch_are_fixed_but_keep_the_local_paths)
{
    // Quoted, as servers send it.
    write_server_trees("\"[FileCheck]\nMaxCacheSize = 2048\nExePath = /bin/false\n\"");
    start();
    ipc_test_client_t admin(admin_path());
    admin_out reply = connect(admin);
    ASSERT_FALSE(reply.has_error()) << reply.ShortDebugString();
    ASSERT_TRUE(run_until([&] { return hq().state() == cf_hq_state_t::hq_mode && fcheck().max_cache_size() == 2048u; }));
    EXPECT_EQ(fcheck().exe_path(), standin(ox::APP_FILE_CHECK));
    EXPECT_TRUE(log_->contains("HQStore: Use [FileCheck] from server orvex.ini"));

    // A local change of a section the patch fixes is discarded again.
    cf_lex_map_t patch;
    patch.get("FileCheck").make_map().get("MaxCacheSize").make_list() = {"8192"};
    admin_in set = request(admin_in::SET_LEXMAP_REQUEST);
    patch.to_proto(set.mutable_lexmap());
    admin.send(set);
    EXPECT_FALSE(receive<admin_out>(admin).has_error());
    EXPECT_TRUE(run_until([&] { return fcheck().max_cache_size() == 2048u; }));
}

TEST_F(hq_mode_test, the_agent_task_completes_its_requests_in_order)
{
    std::ofstream(hold_path()) << "";
    start();
    std::shared_ptr<cf_hqagent_task_t> task;
    inventory_->monitor().start_hqagent([&](const std::exception_ptr& error) {
        EXPECT_FALSE(error);
        task = inventory_->monitor().hqagent_task();
    });
    ASSERT_TRUE(run_until([&] { return task != nullptr; }));

    std::vector<std::string> done;
    auto record = [&done](const std::string& name) {
        return [&done, name](const std::exception_ptr& error) {
            done.push_back(name + (error ? " " + cf_error_text(cf_proto_code_of(error)) : ""));
        };
    };
    // A disconnect interrupts the connect still waiting, before it is sent.
    ox::HQConnection connection;
    connection.set_server("hq.example");
    task->connect_to_hq(connection, record("connect"));
    task->disconnect_from_hq(record("disconnect"));
    EXPECT_EQ(done, std::vector<std::string>{"connect Interrupted by user"});
    for (const char* name : {"put1", "put2", "put3"})
        task->put_hq_config(cf_lex_map_t(), record(name));
    ASSERT_TRUE(run_until([&] { return done.size() == 5; }));
    EXPECT_EQ(done, (std::vector<std::string>{"connect Interrupted by user", "disconnect", "put1", "put2", "put3"}));

    // An agent that ends completes what waits: the connect first, then the
    // puts. It is stopped first, so that it answers none of them.
    done.clear();
    ::kill(task->pid(), SIGSTOP);
    ASSERT_TRUE(run_until([&] { return process_state(task->pid()) == 'T'; }));
    task->connect_to_hq(connection, record("connect"));
    task->put_hq_config(cf_lex_map_t(), record("put1"));
    task->put_hq_config(cf_lex_map_t(), record("put2"));
    ::kill(task->pid(), SIGKILL);
    ASSERT_TRUE(run_until([&] { return done.size() == 3; }));
    const std::string killed = " " + cf_error_text(ox::EC_APP_TERMINATED);
    EXPECT_EQ(done, (std::vector<std::string>{"connect" + killed, "put1" + killed, "put2" + killed}));
}

TEST_F(hq_mode_test, an_agent_that_ends_with_status_0_while_a_connect_waits_fails_the_connect)
{
    ::setenv("ORVEX_STANDIN_HQAgent", "config;hq-quit", 1);
    start();
    ipc_test_client_t admin(admin_path());
    EXPECT_EQ(connect(admin).error().code(), ox::EC_UNEXPECTED_ERROR);
    EXPECT_EQ(hq().state(), cf_hq_state_t::standalone);
    EXPECT_FALSE(std::filesystem::exists(store_path()));

    // The store is free for the next attempt.
    ::setenv("ORVEX_STANDIN_HQAgent", ("config;hq-config:" + trees_path()).c_str(), 1);
    enter_hq_mode(admin);
}

TEST_F(hq_mode_test, a_damaged_or_unreadable_state_file_starts_standalone)
{
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"15 bytes", [&] { write_text(store_path(), std::string(15, 'x')); }},
        {"17 bytes", [&] { write_text(store_path(), std::string(17, 'x')); }},
        {"a symbolic link loop", [&] { std::filesystem::create_symlink(store_path(), store_path()); }},
        {"a directory", [&] { std::filesystem::create_directory(store_path()); }},
        // Opened blocking, it would hold the start for ever.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(store_path().c_str(), 0600), 0); }},
    };
    std::size_t warnings = 0;
    for (const auto& [name, make] : cases) {
        std::filesystem::remove_all(store_path());
        make();
        inventory_.reset();
        inventory_ = std::make_unique<cf_inventory_t>();
        start();
        EXPECT_EQ(hq().state(), cf_hq_state_t::standalone) << name;
        ASSERT_EQ(log_->count("HQStore: Forced to standalone mode"), ++warnings) << name;
    }
}

} // namespace
