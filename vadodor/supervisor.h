#pragma once
// Applies configuration: loads it at start, reloads it on SIGHUP and carries
// out every change that clients request. Each change is staged in the
// configuration store, rejected when its journal has errors, then the daemon's
// own log and sockets follow it, it is written to the INI file, committed, and
// the monitor reloads, stops and starts the components it touches.

#include <exception>
#include <memory>
#include <set>
#include <string>

#include <boost/signals2/connection.hpp>

#include "application.pb.h"
#include "log.pb.h"
#include "root_appinfo.pb.h"

namespace ox {
class AppConfig;
class RootConfig;
} // namespace ox
class cf_config_set_t;
class cf_inventory_t;
class cf_journal_t;
class cf_lex_map_t;

class cf_supervisor_t {
public:
    explicit cf_supervisor_t(cf_inventory_t& inventory);
    ~cf_supervisor_t();

    // Loads the INI file, commits it, installs the configured log, logs the
    // version and the journal, makes both servers listen and starts the run
    // list. Called once by main; throws the bare EC_BAD_CONFIG for an
    // unreadable file, and whatever the servers or the log throw.
    void start(const std::string& exe_path, const std::string& config_path, bool daemon);
    // Re-reads the INI file (an unreadable file keeps the previous text), or
    // in HQ mode takes the central-server store's configuration, and applies
    // it; journal errors never reject it. Throws the bare EC_BAD_CONFIG when
    // staging or applying fails. Called on SIGHUP and by the store.
    void reload();

    // Applies a tree of sections over the committed master and returns the
    // journal of the patched options. A journal with errors rejects the patch
    // (nothing is written or applied) and is returned; other failures are
    // undone and thrown again.
    std::shared_ptr<cf_journal_t> apply_lexmap_patch(const cf_lex_map_t& sections);
    // The journal that apply_lexmap_patch would return; nothing is applied.
    std::shared_ptr<cf_journal_t> check_lexmap_patch(const cf_lex_map_t& sections);
    // Replaces one component's configuration. Throws system error
    // EC_BAD_CONFIG when the changed options have journal errors, and any other
    // failure, after undoing the change.
    void apply_config_patch(const ox::AppConfig& config);
    // Replaces the text of one INI section and returns the journal of that
    // section; refused with system error EC_STANDALONE_MODE_ONLY in HQ mode. A journal with errors leaves the file as it was and is returned;
    // other failures are undone and thrown again.
    std::shared_ptr<cf_journal_t> change_ini_section(const std::string& section, const std::string& text);

    // The components that must run: those of the run-list order whose active
    // configuration sets `start` and that are installed.
    std::set<ox::Application> runlist() const;

private:
    void make_own_record(const std::string& exe_path);
    // Takes log and sockets from a configuration set's Root section.
    void configure_root(const cf_config_set_t& set);
    void reconfigure_root();
    void listen(const ox::RootConfig& root);
    // A change takes the staged Root section's sockets before it is saved and
    // its log only after: a change that fails to save writes nothing to a new
    // log target. Both are undone by restore.
    void listen_staged();
    void install_staged_log();
    // Undoes reconfigure_root; throws the bare EC_BAD_CONFIG on failure.
    void restore();
    // Writes the staged master's differences into the INI file.
    void write_config();
    // Commits the staged change and acts on it; throws the bare EC_BAD_CONFIG.
    void apply();
    void commit_and_act();
    void apply_runlist();
    void publish_appinfo();
    // The central server governs the configuration.
    bool hq_mode() const;
    // Drops the staged sets after a rejected or failed change.
    void drop_staging();
    // Takes a staged patch into the daemon, the INI file and the store; undoes
    // it (the file, or in HQ mode the store, its file and the server, when
    // they have it) and throws again when that fails.
    void commit_patch();
    // Undoes a change that failed with `error`: the committed Root settings
    // again, the staging dropped; logs the error and `rejected` at Debug.
    void undo(const std::exception& error, const char* rejected);
    void install_log(const ox::RootConfig& root);

    cf_inventory_t& inventory_;
    ox::InstalledApp own_record_;
    bool daemon_flag_ = false;
    // The record of the sink installed last; a reconfiguration that keeps it
    // keeps the sink.
    ox::Log installed_log_;
    bool log_installed_ = false;
};
