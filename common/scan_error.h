#pragma once
// Conversions between the suite's error codes and the per-object scan errors of
// a scan report. They are not inverse: a name that is too long reports as an
// unexpected error, and an I/O error comes back as an unexpected scan error.

#include <exception>

#include <boost/system/error_code.hpp>

#include "error.pb.h"
#include "scan_report.pb.h"

// The scan error under which an object that failed with `code` is reported: a
// missing, inaccessible or over-long name (errno of any category), or one of
// the suite's file codes; SE_UNEXPECTED_ERROR for anything else, success included.
ox::ScanError error_to_scan_error(const boost::system::error_code& code);

// error_to_scan_error of the code that a captured exception carries.
ox::ScanError exception_to_scan_error(const std::exception_ptr& error);

// The suite's error code for a scan error; EC_UNEXPECTED_ERROR for a number
// that is no scan error and for the errors that have no counterpart.
ox::ErrorCode scan_error_to_error_code(ox::ScanError error);
