#pragma once
// Reads one remote file with "head" and streams its bytes, as they arrive,
// into one job of the network checker. The file is read only when what the
// remote host opened is the file that the walk typed (its identity, see
// oc_remote_node_t): one swapped for a link or a FIFO since is a read error,
// and an open that waits (a FIFO's, for a writer) is given up on the remote
// host after a bound. What was opened is read up to its size at the open,
// however it grows since. A file that could not be read (wholly or in part, or
// whose reader ended otherwise than well), or whose command ended otherwise
// than with exit status 0 (killed, or with no exit report), is a read error,
// handed to the caller; one whose reading stayed silent or went on past
// the scan timeout as that scan error (its remote reader killed); an empty
// file is reported clean without the checker. While the checker's connector
// is congested the reading pauses: the file waits on the remote host, held
// back by the channel's window, not in this process.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "ctl/exec.h"

class oc_ncheck_connector_t;
class oc_reporter_t;

// How long the remote host may take to open a file when the scan has no
// timeout; with one, the open has as long as the command may stay silent.
inline constexpr std::chrono::milliseconds oc_open_limit = std::chrono::seconds(30);

class oc_exec_cat_t : public oc_exec_t {
public:
    // Receives the id of the job whose content has been sent whole.
    using data_done_t = std::function<void(std::uint32_t job_id)>;
    // Receives the read error (EC_IO_ERROR) of a file not read whole.
    using read_failed_t = std::function<void(const std::exception_ptr& error)>;

    // `scan_timeout`: the silence limit of the scan's commands, and the time
    // the file's reading may take from its start (none when zero).
    oc_exec_cat_t(std::string path, const std::string& identity, std::chrono::milliseconds scan_timeout,
                  std::shared_ptr<oc_ncheck_connector_t> connector, std::shared_ptr<oc_reporter_t> reporter,
                  data_done_t data_done, read_failed_t read_failed);
    // A job still open (the channel went before the content was whole) is reset.
    ~oc_exec_cat_t() override;

private:
    void output(const char* data, std::size_t n) override;
    void finish() override;
    void report_read_error();
    void resume_when_room();

    std::string path_;
    std::shared_ptr<oc_ncheck_connector_t> connector_;
    std::shared_ptr<oc_reporter_t> reporter_;
    data_done_t data_done_;
    read_failed_t read_failed_;
    bool job_open_ = false;
    std::uint32_t job_id_ = 0;
    boost::signals2::scoped_connection room_;
};
