#pragma once
// A daemon started in-process from a real INI file in the scratch directory,
// with the stand-in as scan engine and file checker.

#include <string>

#include "daemon_test_util.h"

class cf_config_store_t;

class supervisor_fixture_t : public inventory_fixture_t {
protected:
    // Writes the INI file (the Root, ScanEngine and FileCheck sections, then
    // `extra`) and starts the supervisor. The daemon installs its configured
    // log (standard error) during the start; the capture takes over after it.
    void start_daemon(const std::string& extra = "");
    std::string ini_text(const std::string& extra = "");
    std::string ini_path() const { return (dir_.path() / "vadodor.ini").string(); }
    // What the daemon wrote to standard error during the start.
    const std::string& start_log() const { return start_log_; }
    // The scan engine's socket as the configuration derives it.
    std::string se_socket() const { return (dir_.path() / ".orvex.se").string(); }
    cf_config_store_t& store();

    // Further options of the Root section, one per line.
    std::string root_options_;

private:
    std::string start_log_;
};

void write_text(const std::string& path, const std::string& text);
