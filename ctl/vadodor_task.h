#pragma once
// The tool's private daemon in autonomous mode: an orvex-vadodor child on a
// generated INI file that logs to its standard error, serves its public socket
// in the private directory, has no admin socket, and runs only the file
// checker and the scan engine.

#include <string>

#include "ctl/task.h"

class oc_vadodor_task_t : public oc_task_t {
public:
    // `exe` is the daemon executable; `debug` makes the daemon and its file
    // checker log at DEBUG level.
    oc_vadodor_task_t(boost::asio::io_context& io, std::string exe, bool debug);

    // Where the private daemon will listen for public clients.
    std::string public_socket_path() const;

    // The generated INI text for the private daemon, with the run directory,
    // the lib directory, the temporary directory and the public socket at the
    // given paths. Paths are quoted as the daemon reads them back; one that
    // holds CR, LF or NUL throws boost::system::system_error
    // EC_INVALID_OPTION_VALUE whose text names its environment variable or
    // option.
    static std::string ini_text(const std::string& run_dir, const std::string& lib_dir, const std::string& temp_dir,
                                const std::string& public_socket, bool debug);

private:
    // Writes "orvex.ini" (created exclusively, mode 0400) and makes "run".
    // Throws what ini_text throws, before anything is written, or
    // boost::filesystem::filesystem_error "open", "mkdir" or "write".
    void prepare() override;
    std::vector<std::string> command_line() const override;
    // The tool's environment; where the system's temporary directory (TMPDIR
    // or the like) is no directory, which keeps the daemon from building its
    // defaults, TMPDIR names the private directory instead.
    std::vector<std::string> environment() const override;

    std::string exe_;
    bool debug_;
};
