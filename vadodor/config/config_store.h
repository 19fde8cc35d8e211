#pragma once
// The daemon's one owner of the typed configuration: the master, active and
// defaults sets and the installation record, each committed and staging, the
// staging journal, and the configuration revision of every component. Every
// change is staged, inspected by the caller, then committed or rolled back;
// the store never touches the disk. Used on the event-loop thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

namespace ox {
class AppConfig;
enum Application : int;
} // namespace ox
class cf_config_set_t;
class cf_installation_t;
class cf_journal_t;
class cf_lex_map_t;

class cf_config_store_t {
public:
    // Nothing committed or staged; every revision 0. The store needs nothing of
    // its owner, the inventory.
    cf_config_store_t();
    ~cf_config_store_t();

    // The committed sets and record; null before the first commit. What they
    // point to stays valid until the next commit.
    const cf_config_set_t* active() const { return active_.get(); }
    const cf_config_set_t* master() const { return master_.get(); }
    const cf_config_set_t* defaults() const { return defaults_.get(); }
    const cf_installation_t* installation() const { return installation_.get(); }
    // The component's configuration revision, 0 before its first commit.
    int revision(ox::Application app) const;
    // How many commits there were: what is worked out from the committed sets
    // holds as long as this stays.
    std::uint64_t commits() const { return commits_; }

    // Stages a master made from the whole tree alone, then builds. A failure
    // leaves the staging as far as it got. The journal keeps every "ok" entry,
    // or with `ok_section` those that its section_journal selects alone (none
    // for an empty text: a journal that is only logged).
    void stage(const cf_lex_map_t& tree, bool daemonized, std::optional<std::string> ok_section = std::nullopt);
    // Stages the committed master patched with these sections, then builds.
    // Needs a committed state; on failure rolls back and rethrows.
    void stage_sections(const cf_lex_map_t& sections, bool daemonized);
    // Stages the committed master with the component's configuration replaced
    // field by field, then builds. Throws system_error EC_INVALID_ARGUMENT
    // "AppConfig" for a patch without its component's configuration; on any
    // failure rolls back and rethrows.
    void stage_app_config(const ox::AppConfig& config, bool daemonized);

    const cf_config_set_t* staging_master() const { return staging_master_.get(); }
    const cf_config_set_t* staging_active() const { return staging_active_.get(); }
    // The staging journal; valid for its holders beyond commit and rollback.
    std::shared_ptr<cf_journal_t> journal() const { return journal_; }

    // Components whose master configuration differs between committed and
    // staging (needs a committed master).
    std::vector<ox::Application> master_changes() const;
    // Components whose active configuration differs between committed and
    // staging; every staged component when nothing is committed yet.
    std::vector<ox::Application> active_changes() const;
    // The committed record's changed_apps against the staging one.
    std::vector<ox::Application> installation_changes() const;

    // Staging becomes committed; each changed component's revision grows by 1,
    // then config_changed names them (its slots see the new state). Without a
    // change nothing moves and nothing is emitted.
    void commit();
    // Drops everything staged; the committed state stays.
    void rollback();

    // The components whose active configuration changed, ascending.
    boost::signals2::signal<void(const std::vector<ox::Application>&)> config_changed;

private:
    using set_ptr = std::shared_ptr<cf_config_set_t>;
    using installation_ptr = std::shared_ptr<cf_installation_t>;

    std::map<ox::Application, int> revisions_;
    std::uint64_t commits_ = 0;
    set_ptr master_;
    set_ptr active_;
    set_ptr defaults_;
    installation_ptr installation_;
    set_ptr staging_master_;
    set_ptr staging_active_;
    set_ptr staging_defaults_;
    installation_ptr staging_installation_;
    std::shared_ptr<cf_journal_t> journal_;

    void build(bool daemonized);
    // Runs a stage step; on failure rolls back and rethrows.
    template <typename Make>
    void stage_patch(Make make, bool daemonized);
};
