#pragma once
// The daemon's one owner of update state: the update information it publishes
// to subscribers and keeps in "update.st", the start of update attempts (runs
// of the Update component), the progress they report, the installation of
// what they deliver and its outcome, the rollback of the last installation,
// the version check, and the next scheduled update. It owns the scheduler and
// mobile mode.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/filesystem/path.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include "application.pb.h"
#include "error.pb.h"
#include "install.pb.h"
#include "update.pb.h"

class cf_inventory_t;
class cf_mobile_mode_t;
class cf_update_installer_t;
class cf_update_scheduler_t;

class cf_update_hub_t {
public:
    using update_signal_t = boost::signals2::signal<void(const ox::UpdateInfo&)>;
    // The result of a start and the attempt's id (the Update process's pid).
    using start_callback_t = std::function<void(const boost::system::error_code&, int attempt_id)>;
    using install_callback_t = std::function<void(const boost::system::error_code&)>;

    explicit cf_update_hub_t(cf_inventory_t& inventory);
    ~cf_update_hub_t();

    // Once, before the run list is launched: puts back the files of an
    // installation that a dead daemon left unfinished, loads the state file
    // (an attempt never survives a restart), takes mobile mode's decision,
    // the version and the schedule, and follows the monitor's reload sets.
    // Neither saves nor publishes.
    void start();
    // Starts an attempt on behalf of `origin`. The callback is posted: it runs
    // after this call, with 63 while updates come from the central server, 2
    // while an Update process exists, or the launch's error.
    void start_update(ox::Application origin, start_callback_t callback);
    // Takes mobile mode's decision (a running Update process is stopped when
    // it forbids updates here), the version and the schedule anew; saves and
    // publishes when the state changed.
    void reconfigure();
    // Progress of the attempt whose process is `pid`; another process's is ignored.
    void check_progress(int pid, const ox::UpdateCheckProgress& check);
    void download_progress(int pid, const ox::UpdateDownloadProgress& download);
    // The process `pid` of an attempt (the Update component's or the
    // central-server agent's) ended with `status`: its attempt, still under
    // way, ends with that status, or with EC_UNEXPECTED_ERROR for 0.
    void finish(int pid, ox::ErrorCode status);
    // Installs what the Update process `pid` delivered and records the
    // outcome; the callback is posted with the result.
    void install(int pid, const ox::InstallRequest& request, install_callback_t callback);
    // The central-server agent `pid` delivers updates from its server: its
    // download progress, the end of its attempt with `code`, and the files it
    // downloaded, each recorded as the agent's attempt.
    void hq_download_progress(int pid, const ox::UpdateDownloadProgress& download);
    void hq_finish(int pid, ox::ErrorCode code);
    void hq_install(int pid, const ox::InstallRequest& request, install_callback_t callback);
    // Restores the last backup; returns its time stamp. Throws the
    // installer's failures with the state unchanged.
    std::uint64_t rollback();

    const ox::UpdateInfo& info() const { return info_; }
    update_signal_t& update_signal() { return update_signal_; }
    cf_update_scheduler_t& scheduler() { return *scheduler_; }
    cf_mobile_mode_t& mobile_mode() { return *mobile_mode_; }

private:
    void load();
    // Makes the current attempt the central-server agent's, with its pid as id.
    void mark_hqagent_attempt(int pid);
    // Records the current attempt as ended with `status` now, then saves and
    // reconfigures.
    void end_attempt(ox::ErrorCode status);
    void refresh_version();
    void take_schedule();
    void emit() { update_signal_(info_); }
    // Writes `bytes` to the state file, creating its directory (one level)
    // when missing; a failure is a Warning: the state lives on in memory.
    void save(const std::string& bytes);
    boost::filesystem::path state_path() const;
    cf_update_installer_t installer() const;
    // Installs sources that lie in `sources`, the delivering process's directory.
    void install_from(const std::string& sources, int pid, const ox::InstallRequest& request,
                      install_callback_t callback);
    void post(std::function<void()> handler);
    std::uint64_t now() const;

    cf_inventory_t& inventory_;
    update_signal_t update_signal_;
    ox::UpdateInfo info_;
    std::string last_saved_;
    std::unique_ptr<cf_mobile_mode_t> mobile_mode_;
    std::unique_ptr<cf_update_scheduler_t> scheduler_;
    boost::signals2::scoped_connection reload_connection_;
    // While start_update launches the Update process, and the end of that
    // process if it came during the launch (pid, status).
    bool launching_ = false;
    std::optional<std::pair<int, ox::ErrorCode>> ended_while_launching_;
};
