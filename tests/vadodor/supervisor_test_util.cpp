/*
 * Builds the INI text for the fixture's daemon and starts its supervisor in the test process.
 * start_daemon writes ini_text to ini_path and starts the supervisor while standard error is
 * captured. It then sends logging to the test's capture at Debug level. root_options_ must be set
 * before start_daemon, because ini_text reads it. Each ExePath entry is whatever standin() returns
 * for that component.
 */
#include "supervisor_test_util.h"

#include <fstream>

#include "tests/common/stderr_capture.h"
#include "vadodor/config/config_store.h"
#include "vadodor/supervisor.h"

void write_text(const std::string& path, const std::string& text)
{
    // The file is truncated and written in binary mode; this function does not check whether the
    // write worked.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string supervisor_fixture_t::ini_text(const std::string& extra)
{
    const std::string dir = dir_.path().string();
    return "[Root]\n"
           "LogLevel = Debug\n"
           "DebugIpc = Yes\n"
           "PublicSocketPath = " + dir + "/public.sock\n"
           "AdminSocketPath = " + dir + "/admin.sock\n"
           "TempDir = " + dir + "\n"
           "RunDir = " + dir + "\n"
           "VarLibDir = " + dir + "\n"
           "CacheDir = " + dir + "\n" +
           root_options_ +
           "\n"
           "[ScanEngine]\n"
           "ExePath = " + standin(ox::APP_SCAN_ENGINE) + "\n"
           "\n"
           "[FileCheck]\n"
           "ExePath = " + standin(ox::APP_FILE_CHECK) + "\n" +
           extra;
}

void supervisor_fixture_t::start_daemon(const std::string& extra)
{
    write_text(ini_path(), ini_text(extra));
    {
        stderr_capture_t capture;
        inventory_->supervisor().start("/proc/self/exe", ini_path(), false);
        start_log_ = capture.text();
    }
    // Installed only after the capture has closed, so start_log_ holds just the start's output and
    // every later line goes to log_.
    cf_set_log(log_);
    cf_log_t::level_ = cf_log_t::Debug;
}

cf_config_store_t& supervisor_fixture_t::store()
{
    return inventory_->config_store();
}
