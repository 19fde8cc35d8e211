#pragma once
// The tool's private scan engine in autonomous mode: the engine executable
// started directly, serving its clients on a socket in the private directory
// and logging to its standard error.

#include <string>
#include <vector>

#include "ctl/task.h"

class oc_se_task_t : public oc_task_t {
public:
    // `exe` is the scan engine executable; `debug` makes it log at DEBUG level.
    oc_se_task_t(boost::asio::io_context& io, std::string exe, bool debug);

    // Where the private engine will listen for its clients.
    std::string socket_path() const;

private:
    // The engine makes its own socket; nothing is written beforehand.
    void prepare() override {}
    // The executable, the socket path, the engine and base locations, the
    // private directory for temporary files, the fork limits when set, the log
    // level and the log on standard error.
    std::vector<std::string> command_line() const override;

    std::string exe_;
    bool debug_;
};
