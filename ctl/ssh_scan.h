#pragma once
// The remote scan: walks the remote paths, reads each remote regular file
// into one job of the network checker, finds the executables of the remote
// processes for the path "proc", hands every result to the reporter, and
// calls back once no command runs or waits and no result is outstanding.
// The walk enters and reads nothing on a pseudo file system (proc, sysfs and
// their like), where reads may block for ever, and reads only regular files;
// a path the user named that it may not read is that path's error, and an
// entry below it whose listing fails (out of time, not to be entered) is
// that entry's, but one that leads nowhere (a link to nothing) is only the
// listing's Warning, as in the local walk; a file below a given path that is
// not read whole is its error, and a given one's sets the status too.
// Its pending work is bounded whatever the remote host sends: while it is
// full, a listing is closed and later resumed after the last name it gave,
// in the directory it began in; the names of the newest listing run first,
// in their order (depth first), so that little work waits.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/core/noncopyable.hpp>
#include <boost/signals2/connection.hpp>

#include "ctl/exec_ls.h"
#include "ctl/ncheck_connector.h"

class oc_reporter_t;
class oc_ssh_session_pool_t;

// The most bytes of pending work of a remote walk: some hundred thousand
// paths, more than most directories hold.
inline constexpr std::size_t oc_walk_pending_limit = 16 << 20;

// The walk fills the first half of its pending limit freely. Beyond it each
// run of a listing may still give names for a share of the room left (one
// in oc_walk_batch_share), whose sum stays below the limit however many
// listings run or nest.
inline constexpr std::size_t oc_walk_batch_share = 8;

// That share shrinks with each level of nesting, so every run may give at
// least one in oc_walk_batch_floor_share of the pending limit (some 256
// paths of ordinary length): a directory at any depth is listed a batch at
// a time, never once per name. Beyond the limit the walk then holds at most
// that floor for each listing whose names wait, a few per level of nesting.
inline constexpr std::size_t oc_walk_batch_floor_share = 256;

class oc_ssh_scan_t : boost::noncopyable, public oc_ncheck_connector_t::delegate_t {
public:
    // `pending_limit`: the bytes of paths that may wait to be listed or read
    // (each run of a listing gives at least one name, and a batch of at
    // least one in oc_walk_batch_floor_share of them).
    explicit oc_ssh_scan_t(std::size_t pending_limit = oc_walk_pending_limit);
    ~oc_ssh_scan_t() override;

    // Called once, after "Goodbye": EC_OK, or the status of the first given
    // path that ended in an error (which the reporter counted).
    using finish_t = std::function<void(ox::ErrorCode status)>;

    // Becomes the connector's delegate and starts the walk of `paths`: an
    // absolute path is walked, "proc" scans the processes' executables, any
    // other is skipped.
    void start(std::unique_ptr<oc_ssh_session_pool_t> pool, std::shared_ptr<oc_ncheck_connector_t> connector,
               std::shared_ptr<oc_reporter_t> reporter, const std::vector<std::string>& paths, finish_t finish);

    // The checker's answers. An answer for a job the scan does not hold, a
    // data chunk and a data size throw EC_UNEXPECTED_MESSAGE.
    void on_scan_response(std::uint32_t job_id, const ox::ScanReport& report) override;
    void on_data_size(std::uint32_t job_id, std::uint64_t size) override;
    void on_data_chunk(std::uint32_t job_id, const std::string& bytes) override;
    void on_alarm(std::uint32_t job_id, const ox::Error& error) override;
    void on_window_changed() override {}

private:
    // One piece of pending work.
    struct step_t {
        enum kind_t {
            given,     // a path of the command line: a regular file or a directory that can be listed
            entry,     // a name listed in a directory
            program,   // a process's executable: read when it is a regular file
            processes, // the process directories of /proc, whose executables are resolved
            link,      // a process's "exe" link
        };
        kind_t kind;
        std::string path;
        // Of a listing resumed: the last name it gave before, and the
        // identity of the directory it lists.
        std::string after = {};
        std::string identity = {};
    };
    // Where a step waits. The steps of the newest group run first (depth
    // first), those of one group (the given paths, the names of one listing)
    // in their order.
    struct place_t {
        std::uint64_t group;
        std::uint64_t index;
        // The greatest place runs first.
        bool operator<(const place_t& other) const
        {
            return group != other.group ? group < other.group : index > other.index;
        }
    };
    // A listing while it runs.
    struct listing_t {
        step_t step;
        // The group of its names; a resumed listing waits after them.
        std::uint64_t group = 0;
        std::uint64_t names = 0;
        // What the names of this run count against the pending limit.
        std::size_t bytes = 0;
        bool resume = false;
    };

    // What `step` counts against the pending limit.
    static std::size_t cost(const step_t& step);
    void queue(place_t place, step_t step);
    // Starts the first steps while channels are free.
    void pump();
    void run(step_t step);
    void list(step_t step);
    bool listed_node(listing_t& listing, const oc_exec_ls_t& ls, const oc_remote_node_t& node);
    bool listed_name(listing_t& listing, const std::string& name);
    // Whether a listing that has given `bytes` of names in this run may give more.
    bool room_for_more(std::size_t bytes) const;
    void listing_ended(listing_t& listing, const oc_exec_ls_t& ls, oc_exec_ls_t::end_t how);
    // `step`'s path ends in `error`: the reporter's error, and the exit
    // status when the user named the path.
    void path_failed(const step_t& step, const std::exception_ptr& error);
    // Of a listing: its Warning "Exec '<shown>': <text>" and path_failed.
    void listing_failed(const step_t& step, const oc_exec_ls_t& ls, ox::ErrorCode code, const std::string& text);
    void resolve(const std::string& link);
    void executable_found(const std::string& link, const std::string& target);
    // Reads the regular file of `step`: a read error is path_failed.
    void scan_file(const step_t& step, const std::string& identity);
    // The content of `path` went whole to the job: ask for its scan.
    void content_sent(const std::string& path, std::uint32_t job_id);
    // False, with an error report, for a path that the remote host cannot
    // reach (too long).
    bool sendable(const step_t& step);
    void check_end();

    std::unique_ptr<oc_ssh_session_pool_t> pool_;
    std::shared_ptr<oc_ncheck_connector_t> connector_;
    std::shared_ptr<oc_reporter_t> reporter_;
    finish_t finish_;
    ox::ErrorCode status_ = ox::EC_OK;
    std::size_t pending_limit_;
    std::size_t batch_floor_;
    std::map<place_t, step_t> pending_;
    std::uint64_t next_group_ = 0;
    std::size_t pending_bytes_ = 0;
    std::set<std::string> executables_;
    // The directories listed so far, by identity: none is entered twice.
    std::set<std::string> directories_;
    std::map<std::uint32_t, std::string> jobs_;
    // Refusals that came while their file was still being sent: the checker
    // answers no scan request for such a job.
    std::map<std::uint32_t, ox::Error> early_alarms_;
    boost::signals2::scoped_connection free_;
    boost::signals2::scoped_connection idle_;
};
