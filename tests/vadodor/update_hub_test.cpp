// The update hub with the Update component played by the stand-in: attempts
// started by clients and by the scheduler, their progress, installation and
// rollback, and the state kept in "update.st".
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "supervisor_test_util.h"
#include "tests/support/scoped_env.h"
#include "ipc_test_client.h"
#include "cf_backup.pb.h"
#include "common/error.h"
#include "common/regular_file.h"
#include "hqagent_appinfo.pb.h"
#include "vadodor/appinfo_hub.h"
#include "vadodor/mobile_mode.h"
#include "vadodor/monitor.h"
#include "vadodor/tasks/hqagent_task.h"
#include "vadodor/update_hub.h"
#include "vadodor_admin_ipc.pb.h"
#include "vadodor_public_ipc.pb.h"

namespace fs = std::filesystem;

namespace {

using public_in = ox::Public2VadodorMessage;
using public_out = ox::Vadodor2PublicMessage;

// Seeds bases/a.avc with "old a" and an update list, fixes the hub's wall clock to now_, and adds
// the product paths to the Root section. All of this must happen before start, which writes the
// INI file.
class update_hub_test : public supervisor_fixture_t {
protected:
    update_hub_test()
    {
        fs::create_directories(dir_ / "bases");
        write_text(path("bases/a.avc"), "old a");
        fs::create_directories(dir_ / "vls");
        write_text(path("vls/update.vls"), "list");
        // The hub reads wall time through this lambda, so tests move time by changing now_.
        inventory_->timings().wall_clock = [this] { return now_; };
        root_options_ = "VirusBaseDir = " + path("bases") + "\n"
                        "CoreEnginePath = " + path("engine.so") + "\n"
                        "WcbDir = " + path("wcb") + "\n"
                        "VersionDir = " + path("version") + "\n";
    }

    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    cf_update_hub_t& hub() { return inventory_->update_hub(); }

    // The daemon with the stand-in as Update component and the product's
    // files in the scratch directory; `update` is added to the Update section.
    void start(const std::string& script, const std::string& update = "")
    {
        ::setenv("ORVEX_STANDIN", script.c_str(), 1);
        // The Update section follows the other sections; `update` adds options such as
        // UpdateInterval.
        start_daemon("\n[Update]\n"
                     "ExePath = " + standin(ox::APP_UPDATE) + "\n"
                     "BaseVlsPath = " + path("vls/update.vls") + "\n"
                     "BackupDir = " + path("backup") + "\n"
                     "MaxBackups = 2\n" + update);
    }

    // The hub reads this file once at start, so tests write it before start.
    void write_state(const ox::UpdateInfo& info) { write_text(path("update.st"), info.SerializeAsString()); }

    // Sends the request on a new public connection and waits for the reply.
    public_out ask(ipc_test_client_t& client, const public_in& request)
    {
        client.send(request);
        public_out reply;
        bool answered = false;
        // Skips other messages, such as update notifications sent to a subscriber, until one with
        // the request's tag arrives; the tags of the two message types are compared as numbers.
        EXPECT_TRUE(run_until([&] {
            while (!answered && client.try_read(reply))
                answered = static_cast<int>(reply.tag()) == static_cast<int>(request.tag());
            return answered;
        }));
        return reply;
    }

    // Subscribes `client` to update information, then starts an attempt for the tool.
    public_out subscribe_and_start(ipc_test_client_t& client)
    {
        public_in subscribe;
        subscribe.set_tag(public_in::SUBSCRIBE_TO_UPDATE);
        client.send(subscribe);
        // Subscribing first means the notifications that follow the start reply reach this client.
        return ask(client, start_request());
    }

    public_in start_request(ox::Application app = ox::APP_COMMAND_LINE_TOOL)
    {
        public_in request;
        request.set_tag(public_in::START_UPDATE_REQUEST);
        request.set_app(app);
        return request;
    }

    // Floored to whole seconds, so that seconds_of(now_) equals the times the hub records.
    std::chrono::system_clock::time_point now_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
};

// The helpers that the stand-in started, known by their "helper PID" lines;
// they sleep far longer than a test runs, and are killed with this object.
class helpers_t {
public:
    // Holds a reference, so the log capture must outlive this object.
    explicit helpers_t(const log_capture_t& log) : log_(log) {}
    ~helpers_t()
    {
        // For a line such as "Update-77: helper 5123", it kills 5123; stoi stops at the first
        // non-digit.
        for (const std::string& line : log_.lines())
            if (const std::size_t at = line.find(marker); at != std::string::npos)
                ::kill(std::stoi(line.substr(at + marker.size())), SIGKILL);
    }
    helpers_t(const helpers_t&) = delete;
    helpers_t& operator=(const helpers_t&) = delete;

    // There is one marker line for each helper started so far.
    std::size_t count() const { return log_.count(marker); }

private:
    static inline const std::string marker = ": helper ";
    const log_capture_t& log_;
};

std::uint64_t seconds_of(std::chrono::system_clock::time_point time)
{
    // Whole seconds since the epoch, the unit of the times in UpdateInfo.
    return static_cast<std::uint64_t>(std::chrono::system_clock::to_time_t(time));
}

TEST_F(update_hub_test, an_attempt_reports_progress_installs_and_rolls_back)
{
    // The script walks the Update process through a check, a download, replacing a.avc, marking
    // the list up to date and asking for an installation, and then exits with 0.
    start("context;check;download:a.avc;place:" + path("bases/a.avc") + "=new a;uptodate:" + path("vls/update.vls") +
          ";install;exit:0");
    ipc_test_client_t client(path("public.sock"));
    const public_out started = subscribe_and_start(client);
    ASSERT_TRUE(started.has_attempt_id()) << started.DebugString();

    // Only the notifications after the start reply: its PREPARING came before.
    std::vector<ox::UpdateInfo> seen;
    // Reads until a notification carries last_attempt, which marks the end of the attempt; the
    // first check stops reading once that notification has arrived.
    ASSERT_TRUE(run_until([&] {
        if (!seen.empty() && seen.back().has_last_attempt())
            return true;
        public_out notification;
        while (client.try_read(notification))
            seen.push_back(notification.update_info());
        return !seen.empty() && seen.back().has_last_attempt();
    }));
    // Keeps only this attempt's stages, in the order they were published.
    std::vector<int> stages;
    for (const ox::UpdateInfo& info : seen)
        if (info.has_progress() && info.progress().attempt_id() == started.attempt_id())
            stages.push_back(info.progress().stage());
    EXPECT_EQ(stages, (std::vector<int>{ox::UpdateProgress::CHECKING,
                                        ox::UpdateProgress::DOWNLOADING, ox::UpdateProgress::INSTALLING}));
    const ox::UpdateInfo& done = seen.back();
    EXPECT_EQ(done.last_attempt().attempt_id(), started.attempt_id());
    EXPECT_EQ(done.last_attempt().originator(), ox::APP_COMMAND_LINE_TOOL);
    EXPECT_EQ(done.last_attempt().exit_code(), ox::EC_OK);
    ASSERT_EQ(done.last_attempt().updated_files_size(), 1);
    EXPECT_EQ(done.last_attempt().updated_files(0), path("bases/a.avc"));
    EXPECT_EQ(done.last_attempt().up_to_date_files_size(), 1);
    // Equals now_ exactly, because the hub's clock is fixed there.
    EXPECT_EQ(done.last_success_time(), seconds_of(now_));
    // The progress is cleared once the attempt ends.
    EXPECT_FALSE(done.has_progress());
    EXPECT_EQ(read_file(path("bases/a.avc")), "new a");
    // The installation's log line may arrive after the final notification.
    EXPECT_TRUE(run_until([&] { return log_->contains("install: OK"); }));

    // The state file holds what was published, whole.
    ox::UpdateInfo saved;
    ASSERT_TRUE(saved.ParseFromString(read_file(path("update.st"))));
    EXPECT_EQ(saved.last_attempt().attempt_id(), started.attempt_id());
    struct stat status {};
    ASSERT_EQ(::stat(path("update.st").c_str(), &status), 0);
    // The permission bits must be exactly 0600.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    cf::Backup index;
    // The installation left a first backup, whose index holds the timestamp that the rollback
    // reports.
    ASSERT_TRUE(index.ParseFromString(read_file(path("backup/000001/backup.info"))));

    ipc_test_client_t admin(path("admin.sock"));
    ox::Admin2VadodorMessage rollback;
    rollback.set_tag(ox::Admin2VadodorMessage::ROLLBACK_UPDATE_REQUEST);
    // The first rollback restores that backup; the second finds no backup left and fails with "No
    // backup found".
    for (const ox::ErrorCode expected : {ox::EC_OK, ox::EC_NO_SUCH_ENTRY}) {
        admin.send(rollback);
        ox::Vadodor2AdminMessage reply;
        bool answered = false;
        ASSERT_TRUE(run_until([&] { return answered = answered || admin.try_read(reply); }));
        EXPECT_EQ(reply.has_error() ? reply.error().code() : ox::EC_OK, expected);
        if (expected == ox::EC_OK) {
            EXPECT_EQ(reply.timestamp(), index.timestamp());
            // The rollback sets the last success time to the backup's timestamp and clears the
            // last attempt.
            EXPECT_EQ(hub().info().last_success_time(), index.timestamp());
            EXPECT_FALSE(hub().info().has_last_attempt());
        } else {
            EXPECT_EQ(reply.error().what(), "No backup found");
            EXPECT_FALSE(reply.has_timestamp());
        }
    }
    // The base file is back to its content from before the update.
    EXPECT_EQ(read_file(path("bases/a.avc")), "old a");
}

TEST_F(update_hub_test, starts_and_stops_are_answered_as_the_update_stands)
{
    start("context");
    ipc_test_client_t client(path("public.sock"));
    public_in stop;
    stop.set_tag(public_in::STOP_UPDATE_REQUEST);
    // There is nothing to stop yet, so the answer is EC_NOT_READY.
    EXPECT_EQ(ask(client, stop).error().code(), ox::EC_NOT_READY);

    const public_out first = ask(client, start_request());
    ASSERT_TRUE(first.has_attempt_id());
    // While an attempt runs, any further start is refused, whichever application asks.
    EXPECT_EQ(ask(client, start_request(ox::APP_HTTPD)).error().code(), ox::EC_ALREADY_IN_PROGRESS);
    // An attempt that a client started keeps the scheduled time.
    EXPECT_TRUE(hub().info().has_next_update_time());

    // A local user who is not root may not stop the security updates.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(125);
        ipc_test_client_t stranger(path("public.sock"));
        stranger.send(stop);
        public_out reply;
        while (!stranger.try_read(reply))
            ::usleep(1000);
        ::_exit(reply.has_error() ? reply.error().code() : 0);
    }
    int status = 0;
    bool reaped = false;
    // Polls without blocking, so the daemon's event loop keeps running and can answer the child in
    // the meantime.
    ASSERT_TRUE(run_until([&] { return reaped = reaped || ::waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_EQ(WEXITSTATUS(status), ox::EC_PERMISSION_DENIED);
    // The refused stop left the Update task running.
    EXPECT_TRUE(inventory_->monitor().alive_task(ox::APP_UPDATE));

    // Root's stop ends the attempt, which is recorded with EC_APP_TERMINATED.
    EXPECT_FALSE(ask(client, stop).has_error());
    ASSERT_TRUE(run_until([&] { return hub().info().has_last_attempt(); }));
    EXPECT_EQ(hub().info().last_attempt().attempt_id(), first.attempt_id());
    EXPECT_EQ(hub().info().last_attempt().exit_code(), ox::EC_APP_TERMINATED);

    // A request on behalf of a component is no client's to make.
    client.send(start_request(ox::APP_LINUX_WARDEN));
    // The daemon answers such a request by closing the connection.
    EXPECT_TRUE(run_until([&] { return client.closed(); }));
}

// An Update process that ends with status 0 without asking for an
// installation delivered nothing: its attempt ends as a failed one, and the
// subscribers learn it.
TEST_F(update_hub_test, an_attempt_whose_process_ends_with_0_without_installing_fails)
{
    // An interval of 0 keeps the scheduler from starting attempts of its own.
    start("context;exit:0", "UpdateInterval = 0\n");
    ipc_test_client_t client(path("public.sock"));
    const public_out started = subscribe_and_start(client);
    ASSERT_TRUE(started.has_attempt_id()) << started.DebugString();

    ox::UpdateInfo last;
    ASSERT_TRUE(run_until([&] {
        public_out notification;
        while (!last.has_last_attempt() && client.try_read(notification))
            last = notification.update_info();
        return last.has_last_attempt();
    }, std::chrono::seconds(10)));
    EXPECT_EQ(last.last_attempt().attempt_id(), started.attempt_id());
    EXPECT_EQ(last.last_attempt().originator(), ox::APP_COMMAND_LINE_TOOL);
    // An exit with 0 and no installation request is still recorded as EC_UNEXPECTED_ERROR.
    EXPECT_EQ(last.last_attempt().exit_code(), ox::EC_UNEXPECTED_ERROR);
    EXPECT_FALSE(last.has_progress());
    // No progress is left in the hub once the attempt has ended.
    EXPECT_FALSE(hub().info().has_progress());
}

// The task of a reaped Update process may read its log a while more (a helper
// holds it): a new start is taken all the same.
TEST_F(update_hub_test, a_start_is_taken_once_the_last_update_process_has_been_reaped)
{
    // With a 5-second drain, the first task is still reading its log when the second start
    // arrives.
    inventory_->timings().log_drain = std::chrono::seconds(5);
    // Declared before the daemon starts, so its destructor kills the helpers when the test ends.
    const helpers_t helpers(*log_);
    // Each process starts one helper, so two helpers mean that two processes ran.
    start("context;helper:60;exit:29", "UpdateInterval = 0\n");
    ipc_test_client_t client(path("public.sock"));
    const public_out first = ask(client, start_request());
    ASSERT_TRUE(first.has_attempt_id());
    ASSERT_TRUE(run_until([&] { return hub().info().has_last_attempt(); }));
    EXPECT_EQ(hub().info().last_attempt().attempt_id(), first.attempt_id());

    // The start is taken although the first task's log is still open.
    const public_out second = ask(client, start_request());
    EXPECT_TRUE(second.has_attempt_id()) << second.DebugString();
    // The drain has not run out yet, so no close of a still-open log has been logged.
    EXPECT_FALSE(log_->contains("Log closed: still open after the process ended"));
    ASSERT_TRUE(run_until([&] { return helpers.count() == 2; }));
}

// A helper that the Update component leaves behind keeps its standard error
// (the log channel) and its link open: once the component's process has been
// reaped, they are read a short while more and closed, so that the next
// update can start and the daemon stops in its usual time.
TEST_F(update_hub_test, a_helper_left_behind_holds_neither_the_next_update_nor_the_shutdown)
{
    // A short drain, so the log the helper keeps open is closed soon after the process is reaped.
    inventory_->timings().log_drain = std::chrono::milliseconds(200);
    const helpers_t helpers(*log_);
    // The first process leaves its helper and exits; the second stays.
    start("context;helper:60;once:" + path("first") + ";exit:0", "UpdateInterval = 0\n");
    ipc_test_client_t client(path("public.sock"));
    ASSERT_TRUE(ask(client, start_request()).has_attempt_id());

    // Refused while the first process runs, taken once it has ended.
    bool taken = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!taken && std::chrono::steady_clock::now() < deadline) {
        taken = ask(client, start_request()).has_attempt_id();
        // run_until with a predicate that is always false just runs the loop for the given time,
        // which is 0 once the start was taken.
        run_until([] { return false; }, std::chrono::milliseconds(taken ? 0 : 50));
    }
    ASSERT_TRUE(taken);
    // The drain closed the log that the helper still held.
    EXPECT_TRUE(run_until([&] { return log_->contains("Log closed: still open after the process ended"); }));
    ASSERT_TRUE(run_until([&] { return helpers.count() == 2; }));

    const auto stopping = std::chrono::steady_clock::now();
    // Destroying the inventory stops the daemon; the helpers' open channels must not hold it up,
    // and the test bounds the stop at 20 seconds.
    inventory_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(20));
}

TEST_F(update_hub_test, the_state_file_is_read_once_and_an_attempt_never_survives_a_restart)
{
    // A state from an earlier run, with an attempt still in progress.
    ox::UpdateInfo state;
    state.set_use_global_system(true);
    state.set_last_success_time(seconds_of(now_) - 60);
    state.mutable_progress()->set_stage(ox::UpdateProgress::DOWNLOADING);
    state.mutable_progress()->set_attempt_id(4242);
    state.mutable_progress()->set_originator(ox::APP_VADODOR);
    write_state(state);
    start("context", "UpdateInterval = 30m\n");
    // The progress from before the restart is dropped.
    EXPECT_FALSE(hub().info().has_progress());
    EXPECT_EQ(hub().info().last_success_time(), seconds_of(now_) - 60);
    // The next update is at the last success plus the 30-minute interval: now − 60 s + 1800 s =
    // now + 29 min.
    EXPECT_EQ(hub().info().next_update_time(), seconds_of(now_) + 29 * 60);
}

TEST_F(update_hub_test, a_garbled_state_file_is_reported_and_the_state_starts_empty)
{
    // Bytes that do not parse as an UpdateInfo record.
    write_text(path("update.st"), "\xff\xff garbage");
    start("context");
    EXPECT_NE(start_log().find("Warning: Parse: "), std::string::npos) << start_log();
    // The state starts empty, with no last success time.
    EXPECT_FALSE(hub().info().has_last_success_time());
}

TEST_F(update_hub_test, a_state_file_that_is_no_regular_file_is_named_once)
{
    std::filesystem::create_directory(path("update.st"));
    start("context");
    const std::string quoted = "\"" + path("update.st") + "\"";
    // The quoted path is followed directly by the end of the line, so the warning names the path
    // once.
    EXPECT_NE(start_log().find("Warning: Not a regular file: " + quoted + "\n"), std::string::npos) << start_log();
    EXPECT_FALSE(hub().info().has_last_success_time());
}

TEST_F(update_hub_test, an_oversized_state_file_is_damaged_and_the_state_starts_empty)
{
    // The record would read, but a file this large is no state the hub wrote.
    ox::UpdateInfo state;
    state.set_use_global_system(true);
    state.set_last_success_time(seconds_of(now_) - 60);
    // An unknown field of cf_state_file_max_size bytes pushes the serialized record past the size
    // limit, while the record still parses.
    state.mutable_unknown_fields()->AddLengthDelimited(999, std::string(cf_state_file_max_size, 'x'));
    write_state(state);
    start("context");
    EXPECT_NE(start_log().find("File too large"), std::string::npos) << start_log().substr(0, 4096);
    EXPECT_FALSE(hub().info().has_last_success_time());
}

TEST_F(update_hub_test, the_first_update_runs_a_second_after_a_start_without_state)
{
    start("context;exit:29");
    EXPECT_NE(start_log().find("Scheduler: Next update at "), std::string::npos);
    // With no state, the first update is due one second after now_.
    EXPECT_EQ(hub().info().next_update_time(), seconds_of(now_) + 1);
    ASSERT_TRUE(run_until([&] { return hub().info().has_last_attempt(); }));
    EXPECT_TRUE(log_->contains("Scheduler: Update now"));
    // A scheduled attempt is recorded with the daemon itself as its originator.
    EXPECT_EQ(hub().info().last_attempt().originator(), ox::APP_VADODOR);
    // The process's exit status 29 is recorded unchanged as the exit code.
    EXPECT_EQ(hub().info().last_attempt().exit_code(), 29);
}

// The process ends before the daemon attaches it: its end is reported inside
// the launch, before its attempt exists, and must still end that attempt.
TEST_F(update_hub_test, an_update_process_that_ends_before_it_is_attached_ends_its_attempt)
{
    ox::UpdateInfo state;
    state.set_use_global_system(true);
    // A fresh success keeps the scheduler from starting an attempt of its own during the test.
    state.set_last_success_time(seconds_of(now_));
    write_state(state);
    start("exit:29");
    // Blocks after each fork until the child has ended but is not yet reaped, so its end is
    // reported inside the launch.
    inventory_->monitor().set_after_fork([](int pid) { EXPECT_TRUE(wait_ended_unreaped(pid)); });
    std::optional<int> attempt;
    hub().start_update(ox::APP_VADODOR, [&](const boost::system::error_code&, int id) { attempt = id; });
    ASSERT_TRUE(run_until([&] { return attempt.has_value(); }));
    // The id is nonzero: the attempt was created although its process was already gone.
    ASSERT_NE(*attempt, 0);
    EXPECT_FALSE(hub().info().has_progress());
    EXPECT_EQ(hub().info().last_attempt().attempt_id(), static_cast<std::uint32_t>(*attempt));
    EXPECT_EQ(hub().info().last_attempt().exit_code(), static_cast<ox::ErrorCode>(29));
    // The scheduler is armed again.
    EXPECT_TRUE(hub().info().has_next_update_time());
}

// Next update times from the last attempt, with the defaults: a 30-minute
// interval and three retries 3 minutes apart.
TEST_F(update_hub_test, the_scheduler_retries_network_failures_but_not_the_others)
{
    // Worked from the attempt time: an OK result 10 minutes ago gives 30 − 10 = 20 minutes; an OK
    // result 120 minutes ago is overdue and gives 1 second; exit 29 a minute ago is retried 3
    // minutes after the attempt, so in 2 minutes; the other failures wait the full interval, 30 −
    // 1 = 29 minutes.
    const struct {
        int attempt_minutes_ago;
        ox::ErrorCode code;
        int next_in_seconds;
        const char* log;
    } cases[] = {
        {10, ox::EC_OK, 20 * 60, nullptr},
        {120, ox::EC_OK, 1, nullptr},
        {1, static_cast<ox::ErrorCode>(29), 2 * 60, "Scheduler: Retry 1 from 3"},
        {1, ox::EC_PROTOCOL_VIOLATION, 29 * 60, nullptr},
        {1, ox::EC_BAD_VLS_FILE, 29 * 60, nullptr},
        {1, ox::EC_PROXY_AUTH_ERROR, 29 * 60, nullptr},
        {1, ox::EC_BAD_CONFIG, 29 * 60, nullptr},
        {1, ox::EC_BAD_EXECUTABLE, 29 * 60, nullptr},
    };
    ox::UpdateInfo state;
    state.set_use_global_system(true);
    // The last success was two hours ago, older than every attempt time in the table.
    state.set_last_success_time(seconds_of(now_) - 7200);
    ox::UpdateResult& last = *state.mutable_last_attempt();
    last.set_attempt_id(1);
    last.set_originator(ox::APP_VADODOR);
    // Each case restarts the scheduling from the saved state.
    for (const auto& planned : cases) {
        SCOPED_TRACE(std::to_string(planned.attempt_minutes_ago) + " minutes ago, code " + std::to_string(planned.code));
        last.set_time(seconds_of(now_) - 60 * static_cast<std::uint64_t>(planned.attempt_minutes_ago));
        last.set_exit_code(planned.code);
        write_state(state);
        // A fresh inventory for each case, so each start reads the state file anew; its clock and
        // its program lookup must be set again.
        inventory_.reset();
        inventory_ = std::make_unique<cf_inventory_t>();
        inventory_->timings().wall_clock = [this] { return now_; };
        inventory_->monitor().set_exe_lookup([this](ox::Application app) { return standin(app); });
        start("context");
        EXPECT_EQ(hub().info().next_update_time(), seconds_of(now_) + static_cast<std::uint64_t>(planned.next_in_seconds));
        if (planned.log)
            EXPECT_NE(start_log().find(planned.log), std::string::npos);
        else
            EXPECT_EQ(start_log().find("Scheduler: Retry"), std::string::npos);
    }
}

TEST_F(update_hub_test, the_fourth_failure_within_the_interval_waits_the_whole_interval)
{
    ox::UpdateInfo state;
    state.set_use_global_system(true);
    state.set_last_success_time(seconds_of(now_) - 3600);
    state.mutable_last_attempt()->set_attempt_id(1);
    state.mutable_last_attempt()->set_originator(ox::APP_VADODOR);
    // An OK attempt at now_, so the failures below are the first ones since it.
    state.mutable_last_attempt()->set_time(seconds_of(now_));
    state.mutable_last_attempt()->set_exit_code(ox::EC_OK);
    write_state(state);
    start("context;exit:29");
    ipc_test_client_t client(path("public.sock"));
    for (int failure = 1; failure <= 4; ++failure) {
        // One minute per failure, so each attempt has its own time to wait for.
        now_ += std::chrono::minutes(1);
        ASSERT_TRUE(ask(client, start_request()).has_attempt_id());
        ASSERT_TRUE(run_until([&] { return hub().info().has_last_attempt() && hub().info().last_attempt().time() == seconds_of(now_); }));
        if (failure <= 3) {
            EXPECT_TRUE(log_->contains("Scheduler: Retry " + std::to_string(failure) + " from 3"));
            // Each of the first three failures schedules a retry 180 seconds later.
            EXPECT_EQ(hub().info().next_update_time(), seconds_of(now_) + 180);
        }
    }
    // The fourth failure gets no retry.
    EXPECT_FALSE(log_->contains("Scheduler: Retry 4 from 3"));
    // Instead it waits the whole 30-minute interval from that failure.
    EXPECT_EQ(hub().info().next_update_time(), seconds_of(now_) + 30 * 60);
}

TEST_F(update_hub_test, no_update_is_scheduled_with_interval_zero)
{
    start("context", "UpdateInterval = 0\n");
    // With an interval of 0, no next update time is published.
    EXPECT_FALSE(hub().info().has_next_update_time());
}

} // namespace

namespace {

// Agent info with one log entry, either a successful connection or HQ_NETWORK_ERROR; the config
// revision makes it a configured report.
ox::AppInfo agent_info(bool connected)
{
    ox::AppInfo info;
    info.set_app(ox::APP_HQAGENT);
    info.set_pid(4242);
    info.set_config_revision(1);
    ox::HQAgentAppInfo& agent = *info.MutableExtension(ox::hqagent_info);
    agent.set_accepted_by_server("server");
    ox::HQLog& log = *agent.add_log();
    log.set_time(1);
    log.set_endpoint("server:443");
    if (connected)
        log.set_connected_ok(true);
    else
        log.set_error(ox::HQ_NETWORK_ERROR);
    return info;
}

// Uses short mobile mode timings so that switches happen within a test, and forces the HQ state
// source to hq_mode so the host counts as a managed one.
class mobile_mode_test : public update_hub_test {
protected:
    void start_managed(const std::string& mode, std::uint64_t last_success, const std::string& agent_options = "")
    {
        cf_timings_t& timings = inventory_->timings();
        timings.mobile_mode_period = std::chrono::milliseconds(20);
        timings.mobile_mode_settle = std::chrono::milliseconds(200);
        hub().mobile_mode().set_hq_state_source([] { return cf_hq_state_t::hq_mode; });
        ox::UpdateInfo state;
        state.set_use_global_system(true);
        state.set_last_success_time(last_success);
        write_state(state);
        // The mode goes into an HQAgent section, together with any extra agent options.
        start("context", "\n[HQAgent]\nMobileMode = " + mode + "\n" + agent_options);
    }
};

TEST_F(mobile_mode_test, a_standalone_host_always_updates_itself)
{
    start("context");
    // Without start_managed the host is standalone and uses the global servers.
    EXPECT_TRUE(hub().info().use_global_system());
}

TEST_F(mobile_mode_test, a_managed_host_with_mobile_mode_off_starts_no_update_of_its_own)
{
    start_managed("Off", seconds_of(now_));
    EXPECT_FALSE(hub().info().use_global_system());
    // Nothing is scheduled while the central server delivers the updates.
    EXPECT_FALSE(hub().info().has_next_update_time());
    std::optional<boost::system::error_code> result;
    hub().start_update(ox::APP_COMMAND_LINE_TOOL, [&](const boost::system::error_code& error, int) { result = error; });
    ASSERT_TRUE(run_until([&] { return result.has_value(); }));
    // A client's start on a managed host is refused with EC_STANDALONE_MODE_ONLY, and no Update
    // process is launched.
    EXPECT_EQ(*result, cf_make_error_code(ox::EC_STANDALONE_MODE_ONLY));
    EXPECT_FALSE(inventory_->monitor().alive_task(ox::APP_UPDATE));
}

TEST_F(mobile_mode_test, auto_switches_to_the_global_servers_while_the_central_server_is_long_unreachable)
{
    // The last success was two days ago.
    start_managed("Auto", seconds_of(now_) - 2 * 86400);
    // No word from the agent yet: the central server delivers.
    EXPECT_FALSE(hub().info().use_global_system());
    // The off-line event is logged at once; the switch itself comes after the settle time.
    inventory_->appinfo_hub().publish(agent_info(false));
    EXPECT_TRUE(log_->contains("Mobile mode: HQ off-line event detected"));
    ASSERT_TRUE(run_until([&] { return hub().info().use_global_system(); }));
    EXPECT_TRUE(log_->contains("Mobile mode: Activated"));
    EXPECT_TRUE(hub().info().has_next_update_time());

    // An on-line report switches back to the central server.
    inventory_->appinfo_hub().publish(agent_info(true));
    EXPECT_TRUE(log_->contains("Mobile mode: HQ on-line event detected"));
    ASSERT_TRUE(run_until([&] { return !hub().info().use_global_system(); }));
    EXPECT_TRUE(log_->contains("Mobile mode: Deactivated"));
}

TEST_F(mobile_mode_test, auto_keeps_the_central_server_while_the_last_update_is_recent)
{
    // A last success five hours ago counts as recent here.
    start_managed("Auto", seconds_of(now_) - 5 * 3600);
    inventory_->appinfo_hub().publish(agent_info(false));
    // Runs the loop for 500 ms, longer than the settle time, and no switch follows.
    run_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(hub().info().use_global_system());
}

// The central-server agent delivers updates from its server while the host
// takes none of its own: its progress and its installation count as its
// attempt, with its sources in its own directory.
TEST_F(mobile_mode_test, the_central_server_agent_updates_a_managed_host)
{
    const std::string source = path("hqagent-update/base.new");
    fs::create_directories(dir_ / "hqagent-update");
    write_text(source, "new a");
    // Sets the script for the agent only and restores the variable when the test ends.
    scoped_env_t script("ORVEX_STANDIN_HQAgent", "config;hq-progress:base.avc;hq-install:" + source + "=" + path("bases/a.avc"));
    std::vector<ox::UpdateInfo> published;
    start_managed("Off", seconds_of(now_), "ExePath = " + standin(ox::APP_HQAGENT) + "\n");
    boost::signals2::scoped_connection recording =
        hub().update_signal().connect([&](const ox::UpdateInfo& info) { published.push_back(info); });
    // Launches the agent, whose script reports progress on base.avc and then asks the daemon to
    // install the source over a.avc.
    inventory_->monitor().ensure_running(ox::APP_HQAGENT);

    ASSERT_TRUE(run_until([&] { return log_->contains("received INSTALL_UPDATES_RESPONSE"); }));
    const int agent = inventory_->monitor().hqagent_task()->pid();
    // The agent's attempt is identified by the agent's pid.
    EXPECT_TRUE(std::any_of(published.begin(), published.end(), [&](const ox::UpdateInfo& info) {
        return info.progress().stage() == ox::UpdateProgress::DOWNLOADING
            && info.progress().originator() == ox::APP_HQAGENT
            && info.progress().attempt_id() == static_cast<std::uint32_t>(agent)
            && info.progress().download().current_file() == "base.avc";
    }));
    const ox::UpdateResult& last = hub().info().last_attempt();
    EXPECT_EQ(last.originator(), ox::APP_HQAGENT);
    EXPECT_EQ(last.attempt_id(), static_cast<std::uint32_t>(agent));
    EXPECT_EQ(last.exit_code(), ox::EC_OK);
    EXPECT_EQ(read_file(path("bases/a.avc")), "new a");
    // The install reply carried no error.
    EXPECT_FALSE(log_->contains("received INSTALL_UPDATES_RESPONSE error"));
}

// While the host updates itself, the agent's installation is refused with 9
// and touches nothing; the failure the agent reports ends its attempt.
TEST_F(update_hub_test, a_standalone_host_refuses_the_agent_s_installation)
{
    const std::string source = path("hqagent-update/base.new");
    fs::create_directories(dir_ / "hqagent-update");
    write_text(source, "new a");
    scoped_env_t script("ORVEX_STANDIN_HQAgent",
                        "config;hq-install:" + source + "=" + path("bases/a.avc") + ";hq-update-error:29");
    // Without start_managed the host is standalone, so the daemon is expected to refuse the
    // agent's installation.
    start("context", "\n[HQAgent]\nExePath = " + standin(ox::APP_HQAGENT) + "\n");
    inventory_->monitor().ensure_running(ox::APP_HQAGENT);

    ASSERT_TRUE(run_until([&] { return log_->contains("received INSTALL_UPDATES_RESPONSE"); }));
    // The installation is refused with EC_NOT_READY.
    EXPECT_TRUE(log_->contains("received INSTALL_UPDATES_RESPONSE error { code: EC_NOT_READY"));
    ASSERT_TRUE(run_until([&] { return hub().info().has_last_attempt(); }));
    EXPECT_EQ(hub().info().last_attempt().originator(), ox::APP_HQAGENT);
    // The error 29 that the agent reports ends its attempt.
    EXPECT_EQ(hub().info().last_attempt().exit_code(), static_cast<ox::ErrorCode>(29));
    EXPECT_EQ(read_file(path("bases/a.avc")), "old a");
    // The source stays in place and the base file keeps its old content.
    EXPECT_TRUE(fs::exists(source));
}

} // namespace
