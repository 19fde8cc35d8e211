/*
 * Drives the configuration store through staging, journal checks, commit or rollback, for
 * start-up, reload and each client change, and keeps the daemon's log sink and server sockets in
 * step with the Root section. Each client change stages first and narrows the journal to what it
 * touched; errors there drop the staging. Otherwise the staged Root sockets are taken, the change
 * is saved to the INI store or, in HQ mode, the HQ store, and the staged log is installed. Then
 * commit_and_act commits and tells the monitor what to reload, terminate and run. A failure after
 * staging goes through undo, which restores the committed Root settings and drops the staging.
 */
#include "vadodor/supervisor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/error.h"
#include "common/lex_map.h"
#include "common/lex_map_log.h"
#include "common/log.h"
#include "common/make_log.h"
#include "common/proto_eq.h"
#include "cf_config_bundle.pb.h"
#include "root_config.pb.h"
#include "vadodor/admin_server.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/app_list_text.h"
#include "vadodor/config/config_diff.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/config/ini_store.h"
#include "vadodor/config/installation.h"
#include "vadodor/config/journal.h"
#include "vadodor/hq_store.h"
#include "vadodor/inventory.h"
#include "vadodor/monitor.h"
#include "vadodor/update_hub.h"
#include "vadodor/public_server.h"
#include "vadodor/secret_mask.h"
#include "vadodor/version.h"

namespace {

bool debug_on()
{
    return cf_log_t::level_ <= cf_log_t::Debug;
}

void debug(const std::string& text)
{
    if (debug_on())
        cf_log(cf_log_t::Debug, text);
}

// The components that the run list can hold, in the order they are tested.
constexpr ox::Application runlist_order[] = {
    ox::APP_SCAN_ENGINE,  ox::APP_NET_CHECK,      ox::APP_HTTPD,       ox::APP_SNMPD,       ox::APP_CLAMD,
    ox::APP_CLOUDD,       ox::APP_ICAPD,          ox::APP_SMB_WARDEN,  ox::APP_MAC_FIREWALL, ox::APP_LINUX_FIREWALL,
    ox::APP_MAILD,        ox::APP_ANTISPAM,       ox::APP_MAC_WARDEN,  ox::APP_LINUX_WARDEN, ox::APP_LINUX_NSS,
    ox::APP_VPND,         ox::APP_MESHD,
};

const ox::RootConfig& root_of(const cf_config_set_t& set)
{
    // Dereferenced without a check, so every set passed here must hold the daemon's own
    // configuration.
    return static_cast<const ox::RootConfig&>(*cf_bundle_get_config(set, ox::APP_VADODOR));
}

// True when the component's configuration in the set asks it to run; an
// absent configuration counts with its default (false).
bool start_set(const cf_config_set_t& set, ox::Application app)
{
    const google::protobuf::Message* config = cf_bundle_get_config(set, app);
    if (!config)
        return false;
    // Found by name through reflection, so a configuration without a field named start counts as
    // false.
    const google::protobuf::FieldDescriptor* start = config->GetDescriptor()->FindFieldByName("start");
    return start && config->GetReflection()->GetBool(*config, start);
}

// True when the selection of a change's journal rejects it; its errors are
// then dumped at Debug after `prefix`.
bool rejects(const cf_journal_t& selection, const char* prefix)
{
    if (!selection.has_errors())
        return false;
    // The dump happens only at Debug, but the rejection is returned at any level.
    if (debug_on())
        selection.dump(prefix);
    return true;
}

// The differences of two sets as a log line may show them: secrets masked on
// both sides, so that a change of a secret alone shows no line.
cf_lex_map_t loggable_diff(const cf_config_set_t& old_set, const cf_config_set_t& new_set)
{
    // Masking works on copies, so the sets being applied keep their real secrets.
    cf_config_set_t old_copy(old_set);
    cf_config_set_t new_copy(new_set);
    cf_mask_secrets(old_copy.bundle());
    cf_mask_secrets(new_copy.bundle());
    return cf_bundle_diff(old_copy, new_copy);
}

} // namespace

cf_supervisor_t::cf_supervisor_t(cf_inventory_t& inventory) : inventory_(inventory) {}

cf_supervisor_t::~cf_supervisor_t()
{
    debug("Supervisor: destroyed");
}

void cf_supervisor_t::start(const std::string& exe_path, const std::string& config_path, bool daemon)
{
    // Made first, so publish_appinfo at the end of start has the daemon's own record.
    make_own_record(exe_path);
    daemon_flag_ = daemon;
    cf_config_store_t& store = inventory_.config_store();
    inventory_.ini_store().load(config_path);
    // The start-up journal is only logged: its "ok" entries are not kept.
    store.stage(inventory_.ini_store().to_lex_map(), daemon_flag_, "");
    // The staged Root is read before any commit, because the HQ store is loaded from its
    // var_lib_dir and password.
    const ox::RootConfig& staged_root = root_of(*store.staging_active());
    cf_hq_store_t& hq = inventory_.hq_store();
    hq.load(staged_root.var_lib_dir(), cf_hq_store_key(staged_root.hq_store_password()));
    // When the HQ store reports HQ mode, its configuration replaces the INI file's: the INI
    // staging is dropped and the HQ lex map is staged in its place.
    if (hq_mode()) {
        drop_staging();
        store.stage(hq.lex_map(), daemon_flag_, "");
    }
    // Held across the commit and logged only after install_log, so the start-up journal goes to
    // the configured sink, not the default one.
    std::shared_ptr<cf_journal_t> journal = store.journal();
    store.commit();

    install_log(root_of(*store.active()));
    if (cf_log_t::level_ <= cf_log_t::Notice)
        cf_log(cf_log_t::Notice, std::string("VadodoR ") + cf_daemon_version);
    journal->log();
    // configure_root installs the same Log record again; install_log then only sets the level and
    // keeps the sink.
    configure_root(*store.active());
    // Captures the store by reference, so each lookup asks the installation that is current at the
    // time of the call.
    inventory_.monitor().set_exe_lookup(
        [&store](ox::Application app) { return store.installation()->exe_path(app); });
    inventory_.update_hub().start();
    apply_runlist();
    publish_appinfo();
}

void cf_supervisor_t::make_own_record(const std::string& exe_path)
{
    own_record_.set_app(ox::APP_VADODOR);
    own_record_.set_exe_path(exe_path);
    own_record_.set_ini_section(cf_ini_section_for_app(ox::APP_VADODOR));
    std::int64_t install_time = 0;
    struct stat status {};
    if (::lstat(exe_path.c_str(), &status) == 0) {
        // The install time is the ctime of the path itself. For a symbolic link it is the later of
        // the link's and the target's: a link with ctime 100 to a binary with ctime 250 gives 250.
        install_time = status.st_ctim.tv_sec;
        if (S_ISLNK(status.st_mode) && ::stat(exe_path.c_str(), &status) == 0)
            install_time = std::max<std::int64_t>(install_time, status.st_ctim.tv_sec);
    }
    own_record_.set_install_time(static_cast<std::uint64_t>(install_time));
}

void cf_supervisor_t::reload()
{
    cf_config_store_t& store = inventory_.config_store();
    try {
        // An unreadable file is logged by the INI store; its previous text is
        // applied again, so that the components asked to reload still are.
        if (hq_mode()) {
            store.stage(inventory_.hq_store().lex_map(), daemon_flag_, "");
        } else {
            inventory_.ini_store().reload();
            store.stage(inventory_.ini_store().to_lex_map(), daemon_flag_, "");
        }
        // The staged Root log and sockets are taken before apply commits the set.
        reconfigure_root();
    } catch (const std::exception& error) {
        // Failures in staging or reconfigure_root are logged here; the staging is dropped and
        // EC_BAD_CONFIG is thrown as a bare enum value, not a system_error.
        cf_log(cf_log_t::Error, std::string("Supervisor: Can not reload: ") + cf_what(error));
        drop_staging();
        throw ox::EC_BAD_CONFIG;
    }
    // Outside the try, because apply does its own logging and throws its own EC_BAD_CONFIG.
    apply();
}

std::shared_ptr<cf_journal_t> cf_supervisor_t::apply_lexmap_patch(const cf_lex_map_t& sections)
{
    cf_config_store_t& store = inventory_.config_store();
    store.stage_sections(sections, daemon_flag_);
    // Only the entries selected for the patched sections decide rejection.
    std::shared_ptr<cf_journal_t> selection = store.journal()->select(sections);
    if (rejects(*selection, "Supervisor: Patch error: ")) {
        // A rejected patch writes nothing and changes neither the log nor the sockets; the caller
        // gets the journal with its errors.
        drop_staging();
        debug("Supervisor: Patch rejected");
        return selection;
    }
    commit_patch();
    return selection;
}

std::shared_ptr<cf_journal_t> cf_supervisor_t::check_lexmap_patch(const cf_lex_map_t& sections)
{
    cf_config_store_t& store = inventory_.config_store();
    store.stage_sections(sections, daemon_flag_);
    std::shared_ptr<cf_journal_t> selection = store.journal()->select(sections);
    // The staging is always dropped, so a check leaves the store as it was.
    drop_staging();
    return selection;
}

void cf_supervisor_t::apply_config_patch(const ox::AppConfig& config)
{
    cf_config_store_t& store = inventory_.config_store();
    store.stage_app_config(config, daemon_flag_);
    // Selection uses the options that differ between the committed and the staged master.
    std::shared_ptr<cf_journal_t> selection =
        store.journal()->select(cf_bundle_diff(*store.master(), *store.staging_master()));
    if (rejects(*selection, "Supervisor: Patch error: ")) {
        // Built before undo, so the same error is logged by undo and then thrown.
        boost::system::system_error rejection(cf_make_error_code(ox::EC_BAD_CONFIG));
        undo(rejection, "Supervisor: Patch rejected");
        throw rejection;
    }
    commit_patch();
}

void cf_supervisor_t::commit_patch()
{
    cf_ini_store_t& ini = inventory_.ini_store();
    cf_hq_store_t& hq = inventory_.hq_store();
    try {
        // The order is fixed: begin the INI change, take the staged sockets, save, install the
        // staged log, end both stores' changes, then commit and act. On a std::exception both
        // stores roll back and undo restores the committed Root settings before the error is
        // rethrown.
        ini.begin_change();
        listen_staged();
        write_config();
        install_staged_log();
        ini.end_change();
        hq.end_change();
        apply();
    } catch (const std::exception& error) {
        ini.rollback();
        hq.rollback();
        undo(error, "Supervisor: Patch rejected");
        throw;
    }
}

std::shared_ptr<cf_journal_t> cf_supervisor_t::change_ini_section(const std::string& section,
                                                                 const std::string& text)
{
    // Checked before begin_change, so a refusal touches neither store.
    if (hq_mode())
        throw boost::system::system_error(cf_make_error_code(ox::EC_STANDALONE_MODE_ONLY));
    cf_config_store_t& store = inventory_.config_store();
    cf_ini_store_t& ini = inventory_.ini_store();
    ini.begin_change();
    try {
        ini.set_section(section, text);
        store.stage(ini.to_lex_map(), daemon_flag_, section);
        std::shared_ptr<cf_journal_t> selection = store.journal()->section_journal(section);
        if (rejects(*selection, "Supervisor: Change error: ")) {
            // The INI text was already replaced by set_section, so a rejection rolls it back as
            // well as the staging.
            ini.rollback();
            drop_staging();
            debug("Supervisor: Change rejected");
            return selection;
        }
        // The same order as commit_patch: sockets before the file is committed, log after.
        listen_staged();
        ini.commit();
        install_staged_log();
        ini.end_change();
        apply();
        return selection;
    } catch (const std::exception& error) {
        ini.rollback();
        undo(error, "Supervisor: Change rejected");
        throw;
    }
}

void cf_supervisor_t::install_log(const ox::RootConfig& root)
{
    // The level follows every configuration, even when the sink is kept.
    cf_log_t::level_ = cf_log_level_from_proto(root.log_level());
    // Compared by content, so a reconfiguration with an equal Log record keeps the current sink.
    if (log_installed_ && cf_proto_eq(root.log(), installed_log_))
        return;
    // When cf_make_log returns null, the current sink stays, but the record is still stored as
    // installed, so the same record is not tried again.
    if (std::shared_ptr<cf_log_t> sink = cf_make_log(root.log()))
        cf_set_log(std::move(sink));
    installed_log_ = root.log();
    log_installed_ = true;
}

void cf_supervisor_t::listen(const ox::RootConfig& root)
{
    inventory_.public_server().listen(root.public_socket_path());
    inventory_.admin_server().listen(root.admin_socket_path());
}

void cf_supervisor_t::configure_root(const cf_config_set_t& set)
{
    const ox::RootConfig& root = root_of(set);
    install_log(root);
    listen(root);
}

void cf_supervisor_t::reconfigure_root()
{
    // Valid only while a change is staged, since it reads the staged active set.
    configure_root(*inventory_.config_store().staging_active());
}

void cf_supervisor_t::listen_staged()
{
    listen(root_of(*inventory_.config_store().staging_active()));
}

void cf_supervisor_t::install_staged_log()
{
    install_log(root_of(*inventory_.config_store().staging_active()));
}

void cf_supervisor_t::restore()
{
    try {
        configure_root(*inventory_.config_store().active());
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, std::string("Can not restore config: ") + cf_what(error));
        // Thrown as a bare enum value, like apply's.
        throw ox::EC_BAD_CONFIG;
    }
}

void cf_supervisor_t::write_config()
{
    const cf_config_store_t& store = inventory_.config_store();
    // In HQ mode each application changed in the master is saved whole, taken from the staged
    // active set, instead of as a diff.
    if (hq_mode()) {
        cf_lex_map_t sections;
        for (ox::Application app : store.master_changes())
            cf_bundle_config_to_lex(*store.staging_active(), sections, app);
        return inventory_.hq_store().save_configs(sections);
    }
    // Only the logged diff is masked; the diff saved to the INI store keeps the real values.
    if (debug_on())
        cf_lex_map_log(cf_log_t::Debug, "Ini patch: ", loggable_diff(*store.master(), *store.staging_master()));
    inventory_.ini_store().save_changes(cf_bundle_diff(*store.master(), *store.staging_master()));
}

void cf_supervisor_t::apply()
{
    try {
        commit_and_act();
    } catch (const std::exception& error) {
        cf_log(cf_log_t::Error, std::string("Supervisor: ") + cf_what(error));
        throw ox::EC_BAD_CONFIG;
    }
}

void cf_supervisor_t::commit_and_act()
{
    cf_config_store_t& store = inventory_.config_store();
    cf_monitor_t& monitor = inventory_.monitor();
    std::shared_ptr<cf_journal_t> journal = store.journal();
    // The journal, the change lists and the Debug diffs are all taken before store.commit.
    std::vector<ox::Application> changed = store.active_changes();
    std::vector<ox::Application> reinstalled = store.installation_changes();
    journal->log();
    if (debug_on()) {
        cf_lex_map_log(cf_log_t::Debug, "Master config diff: ", loggable_diff(*store.master(), *store.staging_master()));
        cf_lex_map_log(cf_log_t::Debug, "Active config diff: ", loggable_diff(*store.active(), *store.staging_active()));
    }
    store.commit();
    debug("Supervisor: config changed for " + cf_app_list_text(changed));
    // The changed components are queued for reload, then their dependants, and components whose
    // installation changed are terminated.
    monitor.add_reload(changed);
    monitor.add_reload_dependants();
    if (!reinstalled.empty()) {
        debug("Supervisor: installation changed for " + cf_app_list_text(reinstalled));
        for (ox::Application app : reinstalled)
            monitor.terminate(app);
    }
    // Computed from the set just committed.
    apply_runlist();
    inventory_.update_hub().reconfigure();
    publish_appinfo();
}

std::set<ox::Application> cf_supervisor_t::runlist() const
{
    const cf_config_store_t& store = inventory_.config_store();
    std::set<ox::Application> apps;
    // The loop follows runlist_order, but a std::set keeps the result sorted by enum value.
    for (ox::Application app : runlist_order)
        if (start_set(*store.active(), app) && store.installation()->is_installed(app))
            apps.insert(app);
    return apps;
}

void cf_supervisor_t::apply_runlist()
{
    std::set<ox::Application> apps = runlist();
    debug("Supervisor: using runlist " + cf_app_list_text(apps));
    inventory_.monitor().apply_runlist(std::move(apps));
}

void cf_supervisor_t::publish_appinfo()
{
    const cf_config_store_t& store = inventory_.config_store();
    ox::AppInfo info;
    info.set_app(ox::APP_VADODOR);
    info.set_pid(::getpid());
    // The store's revision is narrowed to 32 bits.
    info.set_config_revision(static_cast<std::uint32_t>(store.revision(ox::APP_VADODOR)));
    ox::RootAppInfo* root = info.MutableExtension(ox::root_info);
    *root->add_installed_app() = own_record_;
    store.installation()->add_installed_apps(*root);
    // Taken from the monitor's run list, not computed again here.
    for (ox::Application app : inventory_.monitor().runlist())
        root->add_runlist(app);
    inventory_.appinfo_hub().publish(info);
}

bool cf_supervisor_t::hq_mode() const
{
    return inventory_.hq_store().state() == cf_hq_state_t::hq_mode;
}

void cf_supervisor_t::drop_staging()
{
    inventory_.config_store().rollback();
}

void cf_supervisor_t::undo(const std::exception& error, const char* rejected)
{
    // The committed Root settings come back before the staging is dropped.
    restore();
    drop_staging();
    debug(std::string("Supervisor: ") + cf_what(error));
    debug(rejected);
}
