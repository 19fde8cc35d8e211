/*
 * Keeps the committed and staging sets of the store and moves between them. Each stage call makes
 * a new staging master, and build derives from it the active set, the installation record and the
 * defaults. The caller compares staging with committed through the *_changes methods, then calls
 * commit or rollback. stage_sections and stage_app_config patch the committed master, so a commit
 * must come before them. commit moves staging into committed, counts revisions and only then emits
 * config_changed.
 */
#include "vadodor/config/config_store.h"

#include "application.pb.h"
#include "vadodor/config/build_active_set.h"
#include "vadodor/config/complete_config.h"
#include "vadodor/config/config_eq.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/installation.h"
#include "vadodor/config/journal.h"

namespace {

// The set the defaults are built from, one for the whole process.
const cf_config_set_t& empty_set()
{
    // Built on the first call and const afterwards, so every build in the process starts its
    // defaults from the same blank set.
    static const cf_config_set_t empty;
    return empty;
}

} // namespace

cf_config_store_t::cf_config_store_t() = default;

cf_config_store_t::~cf_config_store_t() = default;

int cf_config_store_t::revision(ox::Application app) const
{
    const auto found = revisions_.find(app);
    return found == revisions_.end() ? 0 : found->second;
}

void cf_config_store_t::stage(const cf_lex_map_t& tree, bool daemonized, std::optional<std::string> ok_section)
{
    // Each staging gets a new journal, so entries of an earlier staging never mix in; whoever
    // still holds the old one keeps it through the shared_ptr.
    journal_ = ok_section ? std::make_shared<cf_journal_t>(std::move(*ok_section)) : std::make_shared<cf_journal_t>();
    staging_master_ = cf_make_config_set(tree, *journal_);
    build(daemonized);
}

template <typename Make>
void cf_config_store_t::stage_patch(Make make, bool daemonized)
{
    try {
        // The journal is replaced before make runs because the stage_sections lambda writes into
        // *journal_ from inside make.
        journal_ = std::make_shared<cf_journal_t>();
        staging_master_ = make();
        build(daemonized);
    } catch (...) {
        // Clears every staging pointer and the journal, so a later commit can never pick up a
        // half-built staging.
        rollback();
        throw;
    }
}

void cf_config_store_t::stage_sections(const cf_lex_map_t& sections, bool daemonized)
{
    // master_ must be non-null here: the patch is applied on top of the committed master.
    stage_patch([&] { return cf_make_config_set(*master_, sections, *journal_); }, daemonized);
}

void cf_config_store_t::stage_app_config(const ox::AppConfig& config, bool daemonized)
{
    stage_patch([&] { return cf_make_config_set(*master_, config); }, daemonized);
}

void cf_config_store_t::build(bool daemonized)
{
    // The order matters: the installation record is built from the uncompleted active bundle, and
    // completion then needs that record.
    auto built = cf_build_active_set(*staging_master_, daemonized, *journal_);
    auto installation = std::make_shared<cf_installation_t>();
    installation->build(built->bundle());
    staging_installation_ = installation;
    staging_active_ = cf_complete_config(std::move(built), *installation, *journal_);
    // The defaults get a scratch journal, so their entries never reach the caller's journal.
    cf_journal_t scratch;
    // The same daemonized flag is used, so the defaults are what cf_build_active_set makes of a
    // set with no component present.
    staging_defaults_ = cf_build_active_set(empty_set(), daemonized, scratch);
}

std::vector<ox::Application> cf_config_store_t::master_changes() const
{
    return cf_bundle_changed_apps(*master_, *staging_master_);
}

std::vector<ox::Application> cf_config_store_t::active_changes() const
{
    // With nothing committed, every staged component counts as changed, so the first commit
    // reports all of them.
    if (!active_)
        return cf_bundle_apps(*staging_active_);
    return cf_bundle_changed_apps(*active_, *staging_active_);
}

std::vector<ox::Application> cf_config_store_t::installation_changes() const
{
    // Needs both records; installation_ is null before the first commit.
    return installation_->changed_apps(*staging_installation_);
}

void cf_config_store_t::commit()
{
    // Worked out before the moves, because afterwards active_ and staging_active_ no longer hold
    // the two sides to compare.
    const std::vector<ox::Application> changed = active_changes();
    master_ = std::move(staging_master_);
    active_ = std::move(staging_active_);
    defaults_ = std::move(staging_defaults_);
    installation_ = std::move(staging_installation_);
    // Counted on every commit, including one where no component changed.
    ++commits_;
    // Only resets the moved-from staging pointers and drops the journal pointer; the committed
    // sets just assigned stay.
    rollback();
    // operator[] starts a missing entry at 0, so a component's first commit gives it revision 1.
    for (ox::Application app : changed)
        ++revisions_[app];
    // Slots run here and must already see the new sets and revisions.
    if (!changed.empty())
        config_changed(changed);
}

void cf_config_store_t::rollback()
{
    staging_master_.reset();
    staging_active_.reset();
    staging_defaults_.reset();
    staging_installation_.reset();
    journal_.reset();
}
