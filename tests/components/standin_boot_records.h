#pragma once
// The stand-in file checker's boot-record scan: the boot record of a device is
// its first sector, scanned like a file's content.

#include <string>
#include <vector>

#include "scan_report.pb.h"

// The devices that a scan of `device` covers: for "*" every block device of
// the system (/dev/ and each name in /sys/block), else `device` itself.
std::vector<std::string> standin_boot_devices(const std::string& device);

// The report of the boot record of `device`, named after the device. False
// when the device cannot be read; `report` is then unchanged.
bool standin_boot_record_report(const std::string& device, ox::ScanReport& report);
