/*
 * Owns the persisted update state and drives it through attempts. start_update launches the Update
 * process. Progress and finish calls, matched against the attempt id, advance or end the attempt,
 * and install_from runs the installer and records the result. Each ended attempt goes through
 * reconfigure, which refreshes mobile mode, version info and the schedule, then saves and emits
 * only when the serialized state changed. Callbacks are posted to the io_service instead of being
 * called inline. start recovers the installer and clears save leftovers before loading the saved
 * state.
 */
#include "vadodor/update_hub.h"

#include <cerrno>
#include <optional>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/system/system_error.hpp>

#include "cf_config_bundle.pb.h"
#include "common/enum_lex.h"
#include "common/error.h"
#include "common/log.h"
#include "common/regular_file.h"
#include "common/replace_file.h"
#include "vadodor/config/config_set.h"
#include "vadodor/config/config_store.h"
#include "vadodor/inventory.h"
#include "vadodor/mobile_mode.h"
#include "vadodor/monitor.h"
#include "vadodor/quoted_path.h"
#include "vadodor/update_installer.h"
#include "vadodor/update_scheduler.h"
#include "vadodor/version_info.h"

namespace fs = boost::filesystem;

namespace {

void log(cf_log_t::level_t level, const std::string& text)
{
    if (cf_log_t::level_ <= level)
        cf_log(level, text);
}

const cf::ConfigBundle& active(cf_inventory_t& inventory)
{
    return inventory.config_store().active()->bundle();
}

} // namespace

cf_update_hub_t::cf_update_hub_t(cf_inventory_t& inventory) : inventory_(inventory)
{
    // Standalone until start reads the mode from mobile mode.
    info_.set_use_global_system(false);
    mobile_mode_ = std::make_unique<cf_mobile_mode_t>(inventory, *this);
    scheduler_ = std::make_unique<cf_update_scheduler_t>(inventory, *this);
}

cf_update_hub_t::~cf_update_hub_t() = default;

void cf_update_hub_t::start()
{
    installer().recover();
    for (const fs::path& removed : cf_remove_replacement_leftovers(state_path()))
        log(cf_log_t::Notice, "Update: removed " + cf_quoted_path(removed.string()) + ", left by an unfinished save");
    load();
    mobile_mode_->start();
    info_.set_use_global_system(mobile_mode_->use_global_system());
    refresh_version();
    scheduler_->start();
    take_schedule();
    // A reload that names APP_UPDATE starts an update as if the daemon had scheduled it, so the
    // next scheduled time is cleared; the callback discards the result.
    reload_connection_ = inventory_.monitor().reload_signal().connect([this](const std::set<ox::Application>& apps) {
        if (!apps.contains(ox::APP_UPDATE))
            return;
        log(cf_log_t::Debug, "Triggering update");
        start_update(ox::APP_VADODOR, [](const boost::system::error_code&, int) {});
    });
}

void cf_update_hub_t::load()
{
    const fs::path path = state_path();
    // Resets the whole state, keeping it standalone; start then sets the mode from mobile mode.
    auto start_empty = [&](const std::string& reason) {
        log(cf_log_t::Warning, reason);
        info_.Clear();
        info_.set_use_global_system(false);
    };
    std::string bytes;
    try {
        bytes = cf_read_regular_file(path, nullptr, cf_state_file_max_size);
    } catch (const std::exception& error) {
        // A missing file is not a warning: the state stays as the constructor left it.
        if (cf_error_code_of(&error) != boost::system::errc::no_such_file_or_directory)
            start_empty(cf_file_failure_text(error, path.string()));
        return;
    }
    ox::UpdateInfo loaded;
    if (!loaded.ParseFromString(bytes))
        return start_empty("Parse: " + cf_error_text(ox::EC_UNEXPECTED_ERROR) + ": "
                           + cf_quoted_path(path.string()));
    info_ = std::move(loaded);
    // The loaded state never shows an attempt under way.
    info_.clear_progress();
}

void cf_update_hub_t::start_update(ox::Application origin, start_callback_t callback)
{
    boost::system::error_code result;
    int attempt = 0;
    // While set, finish only buffers what it is told, because no attempt exists yet to match it
    // against.
    launching_ = true;
    try {
        if (!info_.use_global_system())
            throw boost::system::system_error(cf_make_error_code(ox::EC_STANDALONE_MODE_ONLY));
        attempt = inventory_.monitor().start_update_task();
    } catch (const std::exception& error) {
        log(cf_log_t::Debug, std::string("Start update: ") + cf_what(error));
        result = cf_error_code_of(&error);
        attempt = 0;
    }
    launching_ = false;
    // A process that ended before it was attached was reported inside the
    // launch, before its attempt existed: it ends the attempt now.
    const std::optional<std::pair<int, ox::ErrorCode>> ended = std::exchange(ended_while_launching_, std::nullopt);
    // Posted before the progress is set, but run later on the io_service; on failure it receives
    // the error and 0.
    post([callback = std::move(callback), result, attempt] { callback(result, attempt); });
    if (attempt == 0)
        return;
    // Only a daemon-originated start clears the scheduled time; take_schedule sets it again at the
    // next reconfigure.
    if (origin == ox::APP_VADODOR)
        info_.clear_next_update_time();
    ox::UpdateProgress& progress = *info_.mutable_progress();
    progress.Clear();
    progress.set_stage(ox::UpdateProgress::PREPARING);
    // Later progress and finish calls compare this id with the reporting process's pid.
    progress.set_attempt_id(static_cast<std::uint32_t>(attempt));
    progress.set_originator(origin);
    emit();
    // The buffered exit is applied once the progress exists, so finish finds the matching attempt
    // and ends it.
    if (ended)
        finish(ended->first, ended->second);
}

void cf_update_hub_t::reconfigure()
{
    // The mode is refreshed first so that an update still running when it turns standalone is
    // terminated before the schedule is computed.
    mobile_mode_->arm_timer();
    info_.set_use_global_system(mobile_mode_->use_global_system());
    if (!info_.use_global_system())
        inventory_.monitor().terminate_update();
    refresh_version();
    scheduler_->schedule();
    take_schedule();
    std::string bytes = info_.SerializeAsString();
    // Comparing the serialized bytes skips both the save and the emit when nothing changed since
    // the last save.
    if (bytes == last_saved_)
        return;
    last_saved_ = std::move(bytes);
    save(last_saved_);
    emit();
}

void cf_update_hub_t::check_progress(int pid, const ox::UpdateCheckProgress& check)
{
    // A report from any process but the current attempt's, such as a late frame of an earlier
    // attempt, is dropped.
    if (!info_.has_progress() || info_.progress().attempt_id() != static_cast<std::uint32_t>(pid))
        return;
    ox::UpdateProgress& progress = *info_.mutable_progress();
    progress.set_stage(ox::UpdateProgress::CHECKING);
    *progress.mutable_check() = check;
    // Check and download are kept exclusive in the progress.
    progress.clear_download();
    emit();
}

void cf_update_hub_t::download_progress(int pid, const ox::UpdateDownloadProgress& download)
{
    if (!info_.has_progress() || info_.progress().attempt_id() != static_cast<std::uint32_t>(pid))
        return;
    ox::UpdateProgress& progress = *info_.mutable_progress();
    progress.set_stage(ox::UpdateProgress::DOWNLOADING);
    progress.clear_check();
    *progress.mutable_download() = download;
    emit();
}

void cf_update_hub_t::finish(int pid, ox::ErrorCode status)
{
    if (launching_) {
        // Emplacing replaces an earlier buffered exit, so only the last one is kept.
        ended_while_launching_.emplace(pid, status);
        return;
    }
    if (!info_.has_progress() || info_.progress().attempt_id() != static_cast<std::uint32_t>(pid))
        return;
    // The attempt is still under way, so the process ended without asking for
    // an installation (one asked for ends the attempt at once, and frames of a
    // process that has been reaped are not taken): even with status 0 it
    // delivered nothing, and its waiters must not wait for ever.
    end_attempt(status == ox::EC_OK ? ox::EC_UNEXPECTED_ERROR : status);
}

void cf_update_hub_t::hq_download_progress(int pid, const ox::UpdateDownloadProgress& download)
{
    // An agent attempt has no launch: each call claims the progress for its pid, setting PREPARING
    // only when no stage is set yet.
    mark_hqagent_attempt(pid);
    download_progress(pid, download);
}

void cf_update_hub_t::hq_finish(int pid, ox::ErrorCode code)
{
    mark_hqagent_attempt(pid);
    // Unlike finish, the code is recorded as given, EC_OK included, with no attempt-id check.
    end_attempt(code);
}

void cf_update_hub_t::hq_install(int pid, const ox::InstallRequest& request, install_callback_t callback)
{
    mark_hqagent_attempt(pid);
    // The same path as install, with the sources taken from the agent's update directory.
    install_from(active(inventory_).hqagent().update_dir(), pid, request, std::move(callback));
}

void cf_update_hub_t::mark_hqagent_attempt(int pid)
{
    ox::UpdateProgress& progress = *info_.mutable_progress();
    if (!progress.has_stage())
        progress.set_stage(ox::UpdateProgress::PREPARING);
    progress.set_attempt_id(static_cast<std::uint32_t>(pid));
    progress.set_originator(ox::APP_HQAGENT);
}

void cf_update_hub_t::end_attempt(ox::ErrorCode status)
{
    ox::UpdateResult& last = *info_.mutable_last_attempt();
    last.Clear();
    // Callers ensure a progress exists, so its id and originator are read before it is cleared.
    last.set_attempt_id(info_.progress().attempt_id());
    last.set_originator(info_.progress().originator());
    last.set_time(now());
    last.set_exit_code(status);
    info_.clear_progress();
    // Persists and emits the ended attempt.
    reconfigure();
}

void cf_update_hub_t::install(int pid, const ox::InstallRequest& request, install_callback_t callback)
{
    install_from(active(inventory_).update().update_dir(), pid, request, std::move(callback));
}

void cf_update_hub_t::install_from(const std::string& sources, int pid, const ox::InstallRequest& request,
                                   install_callback_t callback)
{
    // An installation asked for after the attempt's end still records an
    // attempt of its own process.
    if (!info_.has_progress()) {
        // From hq_install the progress already exists, so this branch records APP_UPDATE only for
        // the Update component's own requests.
        info_.mutable_progress()->set_stage(ox::UpdateProgress::PREPARING);
        info_.mutable_progress()->set_attempt_id(static_cast<std::uint32_t>(pid));
        info_.mutable_progress()->set_originator(ox::APP_UPDATE);
    }
    boost::system::error_code result;
    // A request that lists only up-to-date files still runs the installer and records a result,
    // but it neither shows INSTALLING nor triggers a reload.
    const bool changes = request.to_place_size() > 0 || request.to_remove_size() > 0;
    try {
        if (changes) {
            info_.mutable_progress()->set_stage(ox::UpdateProgress::INSTALLING);
            info_.mutable_progress()->clear_check();
            info_.mutable_progress()->clear_download();
            emit();
        }
        cf_update_layout_t layout(active(inventory_).root(), active(inventory_).update());
        layout.take_sources_from(sources);
        cf_update_installer_t(std::move(layout)).install(request);
        if (changes)
            inventory_.monitor().reload_after_update();
    } catch (const std::exception& error) {
        log(cf_log_t::Error, std::string("Install update: ") + cf_what(error));
        result = cf_error_code_of(&error);
    }
    const std::uint64_t time = now();
    // The success time moves only on success; the last attempt is recorded either way.
    if (!result)
        info_.set_last_success_time(time);
    ox::UpdateResult& last = *info_.mutable_last_attempt();
    last.Clear();
    last.set_attempt_id(info_.progress().attempt_id());
    last.set_originator(info_.progress().originator());
    last.set_time(time);
    // The error is stored as its protocol code; no error stores EC_OK.
    last.set_exit_code(result ? cf_proto_code(result) : ox::EC_OK);
    for (const ox::InstallItem& item : request.to_place())
        last.add_updated_files(item.destination());
    last.mutable_removed_files()->CopyFrom(request.to_remove());
    last.mutable_up_to_date_files()->CopyFrom(request.up_to_date());
    info_.clear_progress();
    reconfigure();
    // The callback runs after the result has been saved and emitted.
    post([callback = std::move(callback), result] { callback(result); });
}

std::uint64_t cf_update_hub_t::rollback()
{
    // The installer's stamp becomes the last success time and is returned to the caller.
    const std::uint64_t stamp = installer().rollback();
    info_.set_last_success_time(stamp);
    info_.clear_last_attempt();
    info_.clear_progress();
    refresh_version();
    // Saves unconditionally, bypassing reconfigure's comparison, while keeping last_saved_ in step
    // with the file.
    last_saved_ = info_.SerializeAsString();
    save(last_saved_);
    emit();
    inventory_.monitor().reload_after_update();
    return stamp;
}

void cf_update_hub_t::refresh_version()
{
    // A failed read clears the version info instead of leaving it partly filled.
    if (!cf_read_version_info(*info_.mutable_version_info(), active(inventory_).update()))
        info_.clear_version_info();
}

void cf_update_hub_t::take_schedule()
{
    // Stored as whole seconds since the epoch; no scheduled time clears the field.
    if (auto next = scheduler_->next_update())
        info_.set_next_update_time(static_cast<std::uint64_t>(std::chrono::system_clock::to_time_t(*next)));
    else
        info_.clear_next_update_time();
}

fs::path cf_update_hub_t::state_path() const
{
    return fs::path(active(inventory_).root().var_lib_dir()) / "update.st";
}

void cf_update_hub_t::save(const std::string& bytes)
{
    const fs::path path = state_path();
    try {
        // Only the last directory level is created; any failure here is logged, not rethrown.
        if (!fs::exists(path.parent_path()))
            fs::create_directory(path.parent_path());
        // last_saved_ is already updated by the callers, so a state whose save failed is not
        // written again until it changes.
        cf_replace_file(path, bytes, 0600);
    } catch (const std::exception& error) {
        log(cf_log_t::Warning, std::string(cf_what(error)) + ": " + cf_quoted_path(path.string()));
    }
}

cf_update_installer_t cf_update_hub_t::installer() const
{
    // Built anew on each call from the active configuration.
    return cf_update_installer_t(cf_update_layout_t(active(inventory_).root(), active(inventory_).update()));
}

void cf_update_hub_t::post(std::function<void()> handler)
{
    boost::asio::post(inventory_.io_service(), std::move(handler));
}

std::uint64_t cf_update_hub_t::now() const
{
    // Read from the timings' wall clock, so tests can move it; truncated to seconds.
    return static_cast<std::uint64_t>(std::chrono::system_clock::to_time_t(inventory_.timings().wall_clock()));
}
