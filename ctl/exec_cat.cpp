#include "ctl/exec_cat.h"

#include <utility>

#include "common/error.h"
#include "common/log.h"
#include "common/name_escape.h"
#include "ctl/ncheck_connector.h"
#include "ctl/paths.h"
#include "ctl/remote_shell.h"
#include "ctl/reporter.h"
#include "scan_report.pb.h"

namespace {

// "30.000": milliseconds as the seconds that "timeout" takes (the C locale's point).
std::string seconds(std::chrono::milliseconds limit)
{
    const std::string millis = std::to_string(1000 + limit.count() % 1000);
    return std::to_string(limit.count() / 1000) + "." + millis.substr(1);
}

std::string reading_command(const std::string& path, const std::string& identity, std::chrono::milliseconds open_limit)
{
    // The path is checked first, so that a file changed since the walk is not
    // even opened; then what was opened is checked, since the path may be
    // swapped between the two. The same look at the opened file gives its
    // size, and no more than that is read: a file that its owner makes grow
    // while it is read (appends without end, a sparse terabyte) does not
    // keep the scan streaming. The open alone is bounded: a FIFO swapped in
    // keeps it waiting for a writer. "head" reads the checked descriptor in
    // the background, where the bound no longer reaches it ("--foreground"
    // kills only the shell that opens), into a pipe that a "cat" of the
    // command's own shell empties: the shell lives as long as the reading, in
    // one process group with it, so that a reading given up on is killed with
    // the shell, even one that waits on a read for ever. The shell that
    // opens ends well on both of its paths, so any other status (a kill,
    // which "timeout" reports as 137 or 124, an open refused, a command
    // missing) is the file's error; so is a reading that does not end well
    // (a reader killed in mid-file writes nothing of its own), and a command
    // that does not end with status 0 (its whole process group killed, which
    // leaves nothing to write).
    return oc_path_command(
        path, "i=" + oc_shell_quote(identity)
                  + "; [ \"$(stat -L -c %d:%i -- \"$p\")\" = \"$i\" ] || { echo 'File was changed' >&2; exit; };"
                    " { timeout --foreground -s KILL " + seconds(open_limit)
                  + " sh -c 'exec 3<\"$0\"; s=$(stat -c %d:%i:%s - <&3); [ \"${s%:*}\" = \"$1\" ] || {"
                    " echo \"File was changed\" >&2; exit; }; { head -c \"${s##*:}\" <&3"
                    " || echo \"File not read (status $?)\" >&2; } &' \"$p\" \"$i\""
                    " || echo \"File did not open (status $?)\" >&2; } | cat");
}

} // namespace

oc_exec_cat_t::oc_exec_cat_t(std::string path, const std::string& identity, std::chrono::milliseconds scan_timeout,
                             std::shared_ptr<oc_ncheck_connector_t> connector, std::shared_ptr<oc_reporter_t> reporter,
                             data_done_t data_done, read_failed_t read_failed)
    : oc_exec_t(1000, reading_command(path, identity, scan_timeout.count() > 0 ? scan_timeout : oc_open_limit),
                "cat " + oc_quoted(path), scan_timeout, judged_t::by_exit),
      path_(std::move(path)), connector_(std::move(connector)),
      reporter_(std::move(reporter)), data_done_(std::move(data_done)), read_failed_(std::move(read_failed))
{
}

oc_exec_cat_t::~oc_exec_cat_t()
{
    if (job_open_)
        connector_->reset_job(job_id_);
}

void oc_exec_cat_t::output(const char* data, std::size_t n)
{
    if (!job_open_) {
        job_id_ = connector_->init_job();
        job_open_ = true;
    }
    connector_->send_chunk(job_id_, data, static_cast<std::uint32_t>(n));
    if (connector_->congested() && !room_.connected()) {
        pause_output();
        room_ = connector_->on_room([this] { resume_when_room(); });
    }
}

void oc_exec_cat_t::resume_when_room()
{
    // Another reader may have filled the room again.
    if (connector_->congested())
        return;
    room_.disconnect();
    resume_output();
}

void oc_exec_cat_t::finish()
{
    // Output given up on while paused is not resumed.
    room_.disconnect();
    if (job_open_ && failed()) {
        // A read that failed half-way: the bytes sent are not the file.
        connector_->reset_job(job_id_);
        job_open_ = false;
        return report_read_error();
    }
    if (job_open_) {
        job_open_ = false;
        if (data_done_t data_done = std::move(data_done_))
            data_done(job_id_);
        return;
    }
    if (failed())
        return report_read_error();
    ox::ScanReport report;
    report.set_object(path_);
    report.set_size(0);
    reporter_->report(report);
}

void oc_exec_cat_t::report_read_error()
{
    if (cf_log_t::level_ <= cf_log_t::Debug)
        cf_log(cf_log_t::Debug, "Exec " + shown() + ": " + cf_escape_name(error_text()));
    if (!timed_out())
        return read_failed_(cf_make_exception_ptr(cf_make_error_code(ox::EC_IO_ERROR)));
    ox::ScanReport report;
    report.set_object(path_);
    report.set_error(ox::SE_SCAN_TIMEOUT);
    reporter_->report(report);
}
