// Configuration commands, subscriptions and client notifications over real
// public and admin connections of an in-process daemon.
#include <fstream>
#include <sstream>

#include "clamd_config.pb.h"
#include "common/lex_map.h"
#include "daemon_test_util.h"
#include "ipc_test_client.h"
#include "generic_appinfo.pb.h"
#include "incident.pb.h"
#include "se_config.pb.h"
#include "vadodor/admin_server.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_store.h"
#include "vadodor/public_server.h"
#include "vadodor/supervisor.h"
#include "vadodor/token_store.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace {

using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;
using admin_in = ox::Admin2VadodorMessage;
using admin_out = ox::Vadodor2AdminMessage;

// Each test runs its own daemon, started from an ini written into the fixture's directory with the
// public and admin sockets beside it. ScanEngine.MaxForks starts at 4, and the tests expect every
// configuration revision to read 1 until a change is taken.
class commands_test : public inventory_fixture_t {
protected:
    commands_test()
    {
        // Creates the four directories that the Root section below points RunDir, VarLibDir,
        // CacheDir and TempDir at, so they exist before the supervisor reads the file.
        for (const char* dir : {"run", "lib", "cache", "temp"})
            std::filesystem::create_directory(dir_.path() / dir);
        // Several tests read this file back after a refused change and compare it byte for byte.
        // The exact text written here, the leading comment line included, is therefore the
        // baseline the daemon must leave untouched.
        std::ofstream(ini_path_) << "; kept as written\n[Root]\nRunDir = " << (dir_.path() / "run").string()
                                 << "\nVarLibDir = " << (dir_.path() / "lib").string()
                                 << "\nCacheDir = " << (dir_.path() / "cache").string()
                                 << "\nTempDir = " << (dir_.path() / "temp").string()
                                 << "\nPublicSocketPath = " << public_path_ << "\nAdminSocketPath = " << admin_path_
                                 << "\nLogLevel = Debug\nDebugIpc = yes\n\n[ScanEngine]\nMaxForks = 4\n";
        // Starts the supervisor with this test process's own executable and the ini just written.
        // Everything the tests send afterwards goes to the sockets named in that file.
        inventory_->supervisor().start("/proc/self/exe", ini_path_.string(), false);
        // The start installed the configured sink; the capture takes over again.
        cf_set_log(log_);
    }

    // Runs the event loop until the client has read one whole message. Once `received` is set the
    // predicate stays true, so a later poll never calls try_read again and cannot overwrite the
    // message. On timeout the failure is recorded and a default message is returned, whose fields
    // then fail the caller's own checks.
    template <typename Message>
    Message receive(ipc_test_client_t& client)
    {
        Message message;
        bool received = false;
        run_until([&] { return received = received || client.try_read(message); });
        EXPECT_TRUE(received);
        return message;
    }

    // Builds a lex-map patch holding the single leaf ScanEngine.MaxForks = [value]. It is
    // templated on the request type because admin and public messages both carry
    // SET_LEXMAP_REQUEST and a lexmap field. "4" repeats the value the fixture wrote, "6" changes
    // it, and "many" is not a number.
    template <typename Request>
    static Request max_forks_patch(const std::string& value)
    {
        cf_lex_map_t tree;
        tree.get("ScanEngine").make_map().get("MaxForks").make_list() = {value};
        Request request;
        request.set_tag(Request::SET_LEXMAP_REQUEST);
        tree.to_proto(request.mutable_lexmap());
        return request;
    }

    // Sends SET_INI_SECTION_REQUEST on the admin socket and returns the reply.
    admin_out set_ini_section(const std::string& section, const std::string& text)
    {
        admin_in request;
        request.set_tag(admin_in::SET_INI_SECTION_REQUEST);
        request.set_section(section);
        request.set_ini_data(text);
        // Opens a fresh admin connection for each call; it is closed when the function returns
        // with the reply.
        ipc_test_client_t admin(admin_path_);
        admin.send(request);
        return receive<admin_out>(admin);
    }

    // Member initializers run before the constructor body, so these paths under dir_ are ready
    // when the ini is written.
    std::filesystem::path ini_path_ = dir_.path() / "orvex.ini";
    std::string public_path_ = (dir_.path() / "pub").string();
    std::string admin_path_ = (dir_.path() / "adm").string();
};

// With no application, or with one of the other numbers in the list, the reply carries
// EC_INVALID_ARGUMENT and neither a configuration nor a revision. APP_SCAN_ENGINE gets its
// se_config extension at revision 1, since nothing has changed since start.
TEST_F(commands_test, get_config_answers_60_without_a_configuration_to_copy)
{
    ipc_test_client_t client(public_path_);
    for (int app : {0, 99, 300, 400}) {
        public_in request;
        request.set_tag(public_in::GET_CONFIG_REQUEST);
        // A value of 0 leaves the app field unset rather than sending 0 on the wire.
        if (app)
            request.set_app(static_cast<ox::Application>(app));
        client.send(request);
        auto reply = receive<public_out>(client);
        EXPECT_EQ(reply.tag(), public_out::GET_CONFIG_RESPONSE);
        EXPECT_EQ(reply.error().code(), ox::EC_INVALID_ARGUMENT) << app;
        EXPECT_FALSE(reply.has_config());
        EXPECT_FALSE(reply.has_config_revision());
    }
    public_in request;
    request.set_tag(public_in::GET_CONFIG_REQUEST);
    request.set_app(ox::APP_SCAN_ENGINE);
    client.send(request);
    auto reply = receive<public_out>(client);
    EXPECT_FALSE(reply.has_error());
    EXPECT_EQ(reply.config().app(), ox::APP_SCAN_ENGINE);
    EXPECT_TRUE(reply.config().HasExtension(ox::se_config));
    EXPECT_EQ(reply.config_revision(), 1u);
}

TEST_F(commands_test, set_lexmap_passes_the_token_gate_only_when_trusted)
{
    // A token granted to the GUI is what lets a public client through.
    const std::string granted = inventory_->token_store().grant_component_token(ox::APP_LINUX_GUI, 1);
    struct case_t {
        bool admin;
        const char* token;
        bool passes;
    };
    // On the public socket, no token and an unknown token are refused, and the granted token
    // passes. On the admin socket no token is needed, but a token that is given is still checked,
    // so an unknown one is refused. The patch sets MaxForks to 4, its current value, so a passing
    // request ends with EC_OK.
    for (const case_t& c : {case_t{false, nullptr, false}, case_t{false, "unknown", false},
                            case_t{false, "granted", true}, case_t{true, nullptr, true},
                            case_t{true, "unknown", false}}) {
        ipc_test_client_t client(c.admin ? admin_path_ : public_path_);
        ox::Error error;
        // Takes the request by value so the same lambda serves both admin_in and public_in. The
        // marker "granted" is replaced with the real token.
        auto with_token = [&](auto request) {
            if (c.token)
                request.set_token(std::string(c.token) == "granted" ? granted : c.token);
            return request;
        };
        if (c.admin) {
            client.send(with_token(max_forks_patch<admin_in>("4")));
            auto reply = receive<admin_out>(client);
            EXPECT_EQ(reply.tag(), admin_out::SET_LEXMAP_RESPONSE);
            error = reply.error();
        } else {
            client.send(with_token(max_forks_patch<public_in>("4")));
            auto reply = receive<public_out>(client);
            EXPECT_EQ(reply.tag(), public_out::SET_LEXMAP_RESPONSE);
            error = reply.error();
        }
        EXPECT_EQ(error.code(), c.passes ? ox::EC_OK : ox::EC_PERMISSION_DENIED)
            << "admin=" << c.admin << " token=" << (c.token ? c.token : "none");
    }
}

// A value that is not a number is refused per option. The reply has no top-level error, but its
// single setres item names ScanEngine.MaxForks with a non-OK result, and neither the file nor the
// ScanEngine revision moves.
TEST_F(commands_test, a_rejected_value_leaves_the_file_and_answers_with_the_journal)
{
    const std::string before = read_file(ini_path_);
    ipc_test_client_t admin(admin_path_);
    admin.send(max_forks_patch<admin_in>("many"));
    auto reply = receive<admin_out>(admin);
    EXPECT_FALSE(reply.has_error());
    ASSERT_EQ(reply.setres().item_size(), 1);
    EXPECT_EQ(reply.setres().item(0).option(), "ScanEngine.MaxForks");
    EXPECT_NE(reply.setres().item(0).result(), ox::EC_OK);
    EXPECT_EQ(read_file(ini_path_), before);
    EXPECT_EQ(inventory_->config_store().revision(ox::APP_SCAN_ENGINE), 1);
}

TEST_F(commands_test, a_section_name_that_would_write_another_header_leaves_the_file)
{
    // Written as it came, the name would give the file a second [Root] section.
    const std::string before = read_file(ini_path_);
    // The section name carries a closing bracket, a newline and a new header. The request is
    // answered with a top-level error, and the APP_VADODOR revision stays at 1.
    auto reply = set_ini_section("ScanEngine]\n[Root", "LogLevel = Error\n");
    EXPECT_EQ(reply.tag(), admin_out::SET_INI_SECTION_RESPONSE);
    EXPECT_TRUE(reply.has_error());
    EXPECT_EQ(read_file(ini_path_), before);
    EXPECT_EQ(inventory_->config_store().revision(ox::APP_VADODOR), 1);
}

TEST_F(commands_test, a_change_of_an_unknown_section_is_rejected_with_its_error)
{
    const std::string before = read_file(ini_path_);
    // An unknown but well-formed section name is not a top-level error. It comes back as one
    // setres item under the section's own name, with EC_UNKNOWN_SECTION.
    auto reply = set_ini_section("Nowhere", "LogLevel = Error\n");
    ASSERT_EQ(reply.setres().item_size(), 1);
    EXPECT_EQ(reply.setres().item(0).option(), "Nowhere");
    EXPECT_EQ(reply.setres().item(0).result(), ox::EC_UNKNOWN_SECTION);
    EXPECT_EQ(read_file(ini_path_), before);
}

TEST_F(commands_test, a_patch_naming_a_refused_section_with_options_is_rejected_with_its_error)
{
    const std::string before = read_file(ini_path_);
    struct case_t {
        std::vector<std::string> path;
        const char* option;
        ox::ErrorCode code;
    };
    // The option reported is the dotted path down to the refused level. An unknown top-level
    // section gives EC_UNKNOWN_SECTION. An Endpoint element key with a space inside ClamD gives
    // EC_INVALID_TAG, reported as "ClamD.Endpoint.a b".
    for (const case_t& c : {case_t{{"Nowhere"}, "Nowhere", ox::EC_UNKNOWN_SECTION},
                            case_t{{"ClamD", "Endpoint", "a b"}, "ClamD.Endpoint.a b", ox::EC_INVALID_TAG}}) {
        SCOPED_TRACE(c.option);
        cf_lex_map_t tree;
        // Walks the path, making a map at each key, then puts the ReadTimeout leaf under the
        // deepest one. For example, ClamD -> Endpoint -> "a b" -> ReadTimeout = [5s].
        cf_lex_map_t* section = &tree;
        for (const std::string& key : c.path)
            section = &section->get(key).make_map();
        section->get("ReadTimeout").make_list() = {"5s"};
        admin_in request;
        request.set_tag(admin_in::SET_LEXMAP_REQUEST);
        tree.to_proto(request.mutable_lexmap());
        ipc_test_client_t admin(admin_path_);
        admin.send(request);
        auto reply = receive<admin_out>(admin);
        ASSERT_EQ(reply.setres().item_size(), 1);
        EXPECT_EQ(reply.setres().item(0).option(), c.option);
        EXPECT_EQ(reply.setres().item(0).result(), c.code);
    }
    EXPECT_EQ(read_file(ini_path_), before);
}

TEST_F(commands_test, set_config_refuses_keys_that_would_not_read_back_as_their_element)
{
    const std::string before = read_file(ini_path_);
    // Each would add a [Root] block, break the file, split the element's
    // section or lose the element at the next reload.
    const std::vector<std::vector<std::string>> keys{
        {"local]\n[Root]\nAdminGroup = users\n[x"}, {"a b"}, {"a.b"}, {""}, {"one", "ONE"}};
    // Each tag list is sent as the Endpoint elements of a whole ClamD configuration; the last
    // pairs two tags that differ only in case. Every list is answered with a top-level
    // EC_INVALID_TAG.
    for (const auto& tags : keys) {
        SCOPED_TRACE(testing::PrintToString(tags));
        admin_in request;
        request.set_tag(admin_in::SET_CONFIG_REQUEST);
        request.mutable_config()->set_app(ox::APP_CLAMD);
        auto* clamd = request.mutable_config()->MutableExtension(ox::clamd_config);
        for (const std::string& tag : tags)
            clamd->mutable_endpoint()->add_item()->set_tag(tag);
        ipc_test_client_t admin(admin_path_);
        admin.send(request);
        auto reply = receive<admin_out>(admin);
        EXPECT_EQ(reply.tag(), admin_out::SET_CONFIG_RESPONSE);
        EXPECT_EQ(reply.error().code(), ox::EC_INVALID_TAG);
    }
    EXPECT_EQ(read_file(ini_path_), before);
    EXPECT_EQ(inventory_->config_store().revision(ox::APP_CLAMD), 1);
}

TEST_F(commands_test, subscribers_hear_of_a_change_before_its_reply)
{
    ipc_test_client_t client(public_path_);
    public_in subscribe;
    subscribe.set_tag(public_in::SUBSCRIBE_TO_CONFIG);
    subscribe.set_app(ox::APP_SCAN_ENGINE);
    client.send(subscribe);
    EXPECT_EQ(receive<public_out>(client).config_revision(), 1u);
    // Clear drops the app set for the first subscription, so the second message carries only its
    // own fields.
    subscribe.Clear();
    subscribe.set_tag(public_in::SUBSCRIBE_TO_LEXMAP);
    subscribe.set_active(true);
    client.send(subscribe);
    auto first = receive<public_out>(client);
    EXPECT_EQ(first.tag(), public_out::LEXMAP_NOTIFICATION);
    EXPECT_TRUE(first.has_active_map());
    EXPECT_FALSE(first.has_master_map());

    auto change = max_forks_patch<public_in>("6");
    change.set_token(inventory_->token_store().grant_component_token(ox::APP_LINUX_GUI, 1));
    client.send(change);
    auto config = receive<public_out>(client);
    EXPECT_EQ(config.tag(), public_out::CONFIG_NOTIFICATION);
    EXPECT_EQ(config.config_revision(), 2u);
    EXPECT_EQ(config.config().GetExtension(ox::se_config).max_forks(), 6u);
    EXPECT_EQ(receive<public_out>(client).tag(), public_out::LEXMAP_NOTIFICATION);
    auto reply = receive<public_out>(client);
    EXPECT_EQ(reply.tag(), public_out::SET_LEXMAP_RESPONSE);
    EXPECT_FALSE(reply.has_error());
    // Only the ScanEngine section changed, so the APP_VADODOR revision stays at 1.
    EXPECT_EQ(inventory_->config_store().revision(ox::APP_VADODOR), 1);
    // Both the request and its response appear in the log under the connection's serial.
    EXPECT_TRUE(log_->count_with_serial("Public 0x", ": --> SET_LEXMAP_REQUEST"));
    EXPECT_TRUE(log_->count_with_serial("Public 0x", ": <-- SET_LEXMAP_RESPONSE OK"));
}

TEST_F(commands_test, subscribe_to_config_without_app_closes_the_connection)
{
    // SUBSCRIBE_TO_CONFIG needs an application. Without one the daemon logs a protocol violation
    // and closes the connection instead of answering.
    ipc_test_client_t client(public_path_);
    public_in subscribe;
    subscribe.set_tag(public_in::SUBSCRIBE_TO_CONFIG);
    client.send(subscribe);
    EXPECT_TRUE(run_until([&] { return client.closed(); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(log_->count_with_serial("Error: Public 0x", ": Protocol violation"));
}

TEST_F(commands_test, a_gui_reports_itself_with_the_generic_extension_only_and_ends_with_its_link)
{
    // The generic extension is the GUI's own; the Vodod client may not use it.
    auto report = [](ox::Application app) {
        public_in request;
        request.set_tag(public_in::MY_APPINFO_NOTIFICATION);
        ox::AppInfo& info = *request.mutable_appinfo();
        info.set_app(app);
        info.set_pid(::getpid());
        info.set_config_revision(1);
        ox::GenericAppInfo& generic = *info.MutableExtension(ox::generic_info);
        generic.set_exe_path("/usr/bin/gui");
        generic.set_uid(::getuid());
        return request;
    };
    // The hub holds the daemon's own info from the start on.
    auto& hub = inventory_->appinfo_hub();
    {
        ipc_test_client_t client(public_path_);
        client.send(report(ox::APP_LINUX_GUI));
        // Before any report the hub holds one entry, so a count of 2 means the GUI's report was
        // taken.
        ASSERT_TRUE(run_until([&] { return hub.infos().size() == 2; }));
    }
    // Closing the GUI's connection at the end of the block drops its entry, leaving only the
    // daemon's own.
    EXPECT_TRUE(run_until([&] { return hub.infos().size() == 1; }));

    ipc_test_client_t refused(public_path_);
    // APP_LOTUS sending the generic extension is refused: the connection is closed and the hub
    // keeps its single entry.
    refused.send(report(ox::APP_LOTUS));
    EXPECT_TRUE(run_until([&] { return refused.closed(); }, std::chrono::milliseconds(2000)));
    EXPECT_TRUE(log_->contains("MY_APPINFO_NOTIFICATION: Permission denied"));
    EXPECT_EQ(hub.infos().size(), 1u);
}

TEST_F(commands_test, a_report_with_a_token_is_taken_only_for_the_token_s_application)
{
    // Every report claims APP_HTTPD, so only the token decides whether it is taken.
    auto report = [](const std::string& token) {
        public_in request;
        request.set_tag(public_in::MY_APPINFO_NOTIFICATION);
        request.set_token(token);
        ox::AppInfo& info = *request.mutable_appinfo();
        info.set_app(ox::APP_HTTPD);
        info.set_pid(::getpid());
        info.set_config_revision(1);
        return request;
    };
    cf_token_store_t& tokens = inventory_->token_store();
    const std::string revoked = tokens.grant_component_token(ox::APP_HTTPD, 1);
    cf_token_store_t::revoke_token(revoked);
    const std::string another = tokens.grant_component_token(ox::APP_LINUX_GUI, 1);
    // The two tokens are a revoked HTTPD token and a live token granted to another application.
    // Both reports are refused with different log lines, and their connections are closed.
    const struct {
        std::string token;
        const char* logged;
    } cases[] = {
        {revoked, "MY_APPINFO_NOTIFICATION: Access token is invalid"},
        {another, "MY_APPINFO_NOTIFICATION: Permission denied"},
    };
    for (const auto& [token, logged] : cases) {
        ipc_test_client_t client(public_path_);
        client.send(report(token));
        EXPECT_TRUE(run_until([&] { return client.closed(); }));
        EXPECT_TRUE(log_->contains(logged)) << logged;
    }
    EXPECT_EQ(inventory_->appinfo_hub().infos().size(), 1u);

    // This client stays open until the test ends, so the accepted HTTPD entry remains in the hub
    // while it is counted.
    ipc_test_client_t client(public_path_);
    client.send(report(tokens.grant_component_token(ox::APP_HTTPD, 1)));
    EXPECT_TRUE(run_until([&] { return inventory_->appinfo_hub().infos().size() == 2; }));
}

TEST_F(commands_test, only_the_vodod_client_reports_incidents_and_never_an_empty_list)
{
    // The subscriber connects before any report, so any list the daemon takes reaches it.
    ipc_test_client_t subscriber(public_path_);
    public_in subscribe;
    subscribe.set_tag(public_in::SUBSCRIBE_TO_INCIDENTS);
    subscriber.send(subscribe);
    auto report = [](std::vector<ox::Application> origins) {
        public_in request;
        request.set_tag(public_in::MY_INCIDENTS_NOTIFICATION);
        for (ox::Application origin : origins) {
            ox::NetIncident& incident = *request.add_incident();
            incident.set_origin(origin);
            // The origin's enum number is reused as the pid only to give each incident a value.
            incident.set_origin_pid(static_cast<int>(origin));
        }
        return request;
    };
    const struct {
        public_in request;
        const char* logged;
    } refused[] = {
        {report({ox::APP_LOTUS, ox::APP_LINUX_GUI}), "MY_INCIDENTS_NOTIFICATION: Permission denied"},
        {report({}), "MY_INCIDENTS_NOTIFICATION: Protocol violation"},
    };
    // A list mixing APP_LOTUS and APP_LINUX_GUI origins is refused with Permission denied, and an
    // empty list with Protocol violation. Both connections are closed.
    for (const auto& [request, logged] : refused) {
        ipc_test_client_t client(public_path_);
        client.send(request);
        EXPECT_TRUE(run_until([&] { return client.closed(); }));
        EXPECT_TRUE(log_->contains(logged)) << logged;
    }
    ipc_test_client_t vodod(public_path_);
    // A list of one APP_LOTUS incident is taken and fanned out.
    vodod.send(report({ox::APP_LOTUS}));
    // The first list the subscriber hears of is the one that was taken.
    public_out heard = receive<public_out>(subscriber);
    EXPECT_EQ(heard.tag(), public_out::INCIDENTS_NOTIFICATION);
    ASSERT_EQ(heard.incident_size(), 1);
    EXPECT_EQ(heard.incident(0).origin(), ox::APP_LOTUS);
}

TEST_F(commands_test, appinfo_snapshot_holds_the_daemon_and_message_snapshot_comes_always)
{
    // Each subscription is answered with a snapshot. The appinfo snapshot holds only the daemon's
    // own entry, and the message snapshot comes even when it holds no messages. Publishing an info
    // into the hub afterwards sends a notification with just that entry, not the whole set.
    ipc_test_client_t client(public_path_);
    public_in subscribe;
    subscribe.set_tag(public_in::SUBSCRIBE_TO_APPINFO);
    client.send(subscribe);
    // Only the tag changes; the same message object is sent again as the second subscription.
    subscribe.set_tag(public_in::SUBSCRIBE_TO_MESSAGE);
    client.send(subscribe);
    auto snapshot = receive<public_out>(client);
    EXPECT_EQ(snapshot.tag(), public_out::APPINFO_NOTIFICATION);
    ASSERT_EQ(snapshot.appinfo_size(), 1);
    EXPECT_EQ(snapshot.appinfo(0).app(), ox::APP_VADODOR);
    auto messages = receive<public_out>(client);
    EXPECT_EQ(messages.tag(), public_out::MESSAGE_NOTIFICATION);
    EXPECT_EQ(messages.message_size(), 0);

    ox::AppInfo info;
    info.set_app(ox::APP_COMMAND_LINE_TOOL);
    info.set_pid(77);
    info.set_config_revision(1);
    inventory_->appinfo_hub().publish(info);
    auto published = receive<public_out>(client);
    EXPECT_EQ(published.tag(), public_out::APPINFO_NOTIFICATION);
    ASSERT_EQ(published.appinfo_size(), 1);
    EXPECT_EQ(published.appinfo(0).pid(), 77);
}

} // namespace
