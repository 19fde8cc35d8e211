/*
 * Names the devices that a boot-record scan covers and reads the first sector of one as content to
 * scan.
 */
#include "standin_boot_records.h"

#include <filesystem>
#include <fstream>

#include "standin_fcheck_proxy.h"

namespace {

const std::size_t sector_size = 512;

} // namespace

std::vector<std::string> standin_boot_devices(const std::string& device)
{
    if (device != "*")
        return {device};
    std::vector<std::string> devices;
    // Errors are ignored, so an unreadable /sys/block yields an empty list.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/block", ignored))
        devices.push_back("/dev/" + entry.path().filename().string());
    return devices;
}

bool standin_boot_record_report(const std::string& device, ox::ScanReport& report)
{
    std::ifstream in(device, std::ios::binary);
    std::string sector(sector_size, '\0');
    in.read(sector.data(), static_cast<std::streamsize>(sector.size()));
    // A device shorter than a sector sets only the fail bit, so it is still reported, with its
    // content trimmed to the bytes actually read.
    if (!in.is_open() || in.bad())
        return false;
    sector.resize(static_cast<std::size_t>(in.gcount()));
    report = standin_scan_object(device, sector);
    return true;
}
