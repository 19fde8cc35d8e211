// The supervisor on a real INI file: start-up, patches, reloads.
#include <filesystem>
#include <optional>

#include "common/lex_map.h"
#include "common/lex_value.h"
#include "supervisor_test_util.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/journal.h"
#include "vadodor/monitor.h"
#include "vadodor/supervisor.h"
#include "vadodor/task.h"

namespace {

class supervisor_test : public supervisor_fixture_t {
protected:
    cf_supervisor_t& supervisor() { return inventory_->supervisor(); }

    // Starts the scan engine as a component that reloads on SIGHUP and waits
    // until it runs its configuration; returns its pid.
    int start_engine()
    {
        ::setenv("ORVEX_STANDIN", "config;info;hup-reload", 1);
        // The callback ignores the outcome, so a failed launch would also end the wait; the pid
        // read below needs a live task.
        bool ready = false;
        inventory_->monitor().get_se_socket([&](const std::exception_ptr&, const std::string&) { ready = true; });
        EXPECT_TRUE(run_until([&] { return ready; }));
        return inventory_->monitor().alive_task(ox::APP_SCAN_ENGINE)->pid();
    }

    // Builds a one-option patch, nesting section, then key, then a one-element list; for example
    // ScanEngine, IdleTimeLimit, {"10m"}.
    static cf_lex_map_t option(const std::string& section, const std::string& key, const std::string& value)
    {
        cf_lex_map_t tree;
        tree.get(section).make_map().get(key).make_list() = {value};
        return tree;
    }
};

TEST_F(supervisor_test, start_logs_the_version_and_the_runlist)
{
    start_daemon();
    const std::string& log = start_log();
    EXPECT_NE(log.find("VadodoR 11.0.11.1903272330"), std::string::npos) << log;
    EXPECT_NE(log.find("Supervisor: using runlist ()"), std::string::npos) << log;
    // The start gives the scan engine's configuration a revision above zero.
    EXPECT_GT(store().revision(ox::APP_SCAN_ENGINE), 0);
}

TEST_F(supervisor_test, invalid_patch_changes_nothing)
{
    start_daemon();
    std::string before = read_file(ini_path());
    int revision = store().revision(ox::APP_SCAN_ENGINE);
    // "soon" is not a duration, so the whole patch is refused; the journal keys its entry as
    // Section.Key.
    auto journal = supervisor().apply_lexmap_patch(option("ScanEngine", "IdleTimeLimit", "soon"));
    EXPECT_TRUE(journal->has_errors());
    EXPECT_EQ(journal->entries().count("ScanEngine.IdleTimeLimit"), 1u);
    // A refused patch leaves both the file and the revision as they were.
    EXPECT_EQ(read_file(ini_path()), before);
    EXPECT_EQ(store().revision(ox::APP_SCAN_ENGINE), revision);
    EXPECT_TRUE(log_->contains("Supervisor: Patch rejected"));
}

TEST_F(supervisor_test, an_invalid_value_of_an_option_the_file_lacks_is_refused_as_well)
{
    // MaxForks is not in the file: its auto value may not hide the refusal.
    start_daemon();
    const std::string before = read_file(ini_path());
    // A value that is not a number and a negative number must both be refused, with the journal
    // entry carrying EC_INVALID_OPTION_VALUE.
    for (const char* value : {"abc", "-1"}) {
        auto journal = supervisor().apply_lexmap_patch(option("ScanEngine", "MaxForks", value));
        ASSERT_EQ(journal->entries().count("ScanEngine.MaxForks"), 1u) << value;
        // value() throws if the entry carries no code, so the test fails instead of comparing.
        EXPECT_EQ(cf_journal_entry_code(journal->entries().at("ScanEngine.MaxForks")).value(),
                  ox::EC_INVALID_OPTION_VALUE)
            << value;
        EXPECT_EQ(read_file(ini_path()), before) << value;
    }
}

TEST_F(supervisor_test, patch_reloads_only_the_changed_component)
{
    start_daemon();
    int pid = start_engine();
    std::string before = read_file(ini_path());
    int se_revision = store().revision(ox::APP_SCAN_ENGINE);
    int fcheck_revision = store().revision(ox::APP_FILE_CHECK);

    auto journal = supervisor().apply_lexmap_patch(option("ScanEngine", "IdleTimeLimit", "10m"));
    EXPECT_FALSE(journal->has_errors());
    // Only the scan engine's revision moves, by exactly one, because the patch touches only its
    // section.
    EXPECT_EQ(store().revision(ox::APP_SCAN_ENGINE), se_revision + 1);
    EXPECT_EQ(store().revision(ox::APP_FILE_CHECK), fcheck_revision);
    std::string after = read_file(ini_path());
    EXPECT_NE(after.find("IdleTimeLimit = 10m"), std::string::npos) << after;
    // The text before [ScanEngine] is unchanged, so the new line went into that section and
    // nothing above it was rewritten.
    EXPECT_EQ(after.find(before.substr(0, before.find("[ScanEngine]"))), 0u);
    EXPECT_TRUE(log_->contains("Supervisor: config changed for (ScanEngine)"));
    EXPECT_TRUE(log_->contains("ScanEngine-" + std::to_string(pid) + ": SIGHUP sent"));

    // Until the engine reports the new revision, callers wait; then they get
    // the socket from the same process.
    std::optional<std::string> path;
    inventory_->monitor().get_se_socket(
        [&](const std::exception_ptr&, const std::string& got) { path = got; });
    ASSERT_TRUE(run_until([&] { return path.has_value(); }));
    EXPECT_EQ(*path, se_socket());
    // The pid is the same: the engine reloaded on SIGHUP and was not relaunched.
    EXPECT_EQ(inventory_->monitor().alive_task(ox::APP_SCAN_ENGINE)->pid(), pid);

    // A patch that changes nothing moves no revision.
    supervisor().apply_lexmap_patch(option("ScanEngine", "IdleTimeLimit", "10m"));
    EXPECT_EQ(store().revision(ox::APP_SCAN_ENGINE), se_revision + 1);
}

TEST_F(supervisor_test, secrets_stay_out_of_the_diff_lines)
{
    start_daemon();
    cf_lex_map_t server;
    server.get("BindPassword").make_list() = {"hunter2"};
    cf_lex_map_t patch;
    // The nested maps give the option path LookupD.Ldap.srv.BindPassword.
    patch.get("LookupD").make_map().get("Ldap").make_map().get("srv") = cf_lex_value_t(server);
    auto journal = supervisor().apply_lexmap_patch(patch);
    ASSERT_FALSE(journal->has_errors());
    // The value is written to the INI file as given, but the log lines show it only as "***".
    EXPECT_NE(read_file(ini_path()).find("hunter2"), std::string::npos);
    EXPECT_TRUE(log_->contains("Ini patch: LookupD.Ldap.srv.BindPassword = \"***\""));
    EXPECT_TRUE(log_->contains("Master config diff: LookupD.Ldap.srv.BindPassword = \"***\""));
    EXPECT_FALSE(log_->contains("hunter2"));
}

TEST_F(supervisor_test, reload_of_an_unreadable_file_keeps_running)
{
    start_daemon();
    int revision = store().revision(ox::APP_SCAN_ENGINE);
    std::filesystem::remove(ini_path());
    // Reload must log the failure instead of throwing; the revision check shows that the old
    // configuration stays.
    EXPECT_NO_THROW(supervisor().reload());
    EXPECT_TRUE(log_->contains("IniStore: Cannot reload config: "));
    EXPECT_EQ(store().revision(ox::APP_SCAN_ENGINE), revision);
}

TEST_F(supervisor_test, reload_of_a_file_that_is_no_regular_file_keeps_the_configuration)
{
    start_daemon();
    const int revision = store().revision(ox::APP_VADODOR);
    // Read as an empty file, it would move sockets and log to their defaults.
    std::filesystem::remove(ini_path());
    // A symlink to /dev/zero opens without error but is not a regular file, and reload must refuse
    // it.
    std::filesystem::create_symlink("/dev/zero", ini_path());
    EXPECT_NO_THROW(supervisor().reload());
    EXPECT_TRUE(log_->contains("IniStore: Cannot reload config: "));
    EXPECT_EQ(store().revision(ox::APP_VADODOR), revision);
    // The public socket stays where the kept configuration puts it.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "public.sock"));
}

// The new log target is taken only once the change is saved: a change that
// fails leaves no line in it, and does not even create it.
TEST_F(supervisor_test, log_settings_follow_only_a_saved_change)
{
    start_daemon();
    const std::string log_file = (dir_.path() / "new.log").string();
    // The file now differs from what the supervisor last read; the patch is expected to throw and
    // leave the edit in place.
    const std::string edited = read_file(ini_path()) + "; edited meanwhile\n";
    write_text(ini_path(), edited);
    EXPECT_ANY_THROW(supervisor().apply_lexmap_patch(option("Root", "Log", log_file)));
    EXPECT_FALSE(std::filesystem::exists(log_file));
    EXPECT_EQ(read_file(ini_path()), edited);

    // A target that cannot be opened fails the change after the save: the
    // file goes back as it was.
    supervisor().reload();
    const int revision = store().revision(ox::APP_VADODOR);
    // The parent directory does not exist, so this log target cannot be opened.
    const std::string unreachable = (dir_.path() / "missing" / "new.log").string();
    EXPECT_ANY_THROW(supervisor().apply_lexmap_patch(option("Root", "Log", unreachable)));
    EXPECT_EQ(read_file(ini_path()), edited);
    EXPECT_EQ(store().revision(ox::APP_VADODOR), revision);

    auto journal = supervisor().apply_lexmap_patch(option("Root", "Log", log_file));
    EXPECT_FALSE(journal->has_errors());
    EXPECT_NE(read_file(ini_path()).find("Log = " + log_file), std::string::npos);
    // The change's own log line already goes to the new target.
    EXPECT_NE(read_file(log_file).find("Supervisor: config changed"), std::string::npos);
}

TEST_F(supervisor_test, reload_of_a_changed_file_reloads_the_changed_component)
{
    start_daemon();
    int pid = start_engine();
    int fcheck_revision = store().revision(ox::APP_FILE_CHECK);
    std::string text = ini_text();
    // Inserted just before [FileCheck], the option lands at the end of the ScanEngine section, so
    // only the engine is signaled.
    text.insert(text.find("[FileCheck]"), "IdleTimeLimit = 5m\n\n");
    write_text(ini_path(), text);
    supervisor().reload();
    EXPECT_TRUE(log_->contains("ScanEngine-" + std::to_string(pid) + ": SIGHUP sent"));
    EXPECT_EQ(store().revision(ox::APP_FILE_CHECK), fcheck_revision);
}

} // namespace
