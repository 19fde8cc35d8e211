#include "standin_processes.h"

#include <filesystem>

#include "standin_fcheck_proxy.h"

bool standin_process_report(unsigned pid, ox::ScanReport& report)
{
    // The image is read through /proc, which still has it after the file was replaced.
    std::string image = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink(image, error);
    if (error || !standin_scan_report(image, report))
        return false;
    report.set_object(executable.string());
    return true;
}
