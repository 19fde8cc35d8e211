#pragma once
// The stand-in file checker's process scan: a process is scanned as the file
// of its executable image. Only the process that asked for the scan is
// covered, so that a test never has the stand-in read every program of the
// machine.

#include <string>

#include "scan_report.pb.h"

// The report of the executable of process `pid`, named by the executable's
// path. False when the process's image cannot be read; `report` is then
// unchanged.
bool standin_process_report(unsigned pid, ox::ScanReport& report);
