/*
 * Converts between error codes and per-object scan errors. error_to_scan_error tries errno
 * conditions first, then codes of the suite's own category, and falls back to SE_UNEXPECTED_ERROR.
 * exception_to_scan_error feeds it the code that a captured exception carries.
 * scan_error_to_error_code goes the other way with a switch that folds many scan errors into a few
 * codes.
 */
#include "common/scan_error.h"

#include <utility>

#include "common/error.h"

ox::ScanError error_to_scan_error(const boost::system::error_code& code)
{
    using boost::system::errc::errc_t;
    // Compared as generic conditions, so system-category errno values match too.
    static constexpr std::pair<errc_t, ox::ScanError> errno_cases[] = {
        {boost::system::errc::filename_too_long, ox::SE_NAME_TOO_LONG},
        {boost::system::errc::no_such_file_or_directory, ox::SE_FILE_NOT_FOUND},
        {boost::system::errc::not_a_directory, ox::SE_FILE_NOT_FOUND},
        {boost::system::errc::permission_denied, ox::SE_NO_ACCESS},
        {boost::system::errc::operation_not_permitted, ox::SE_NO_ACCESS},
    };
    // The first match wins. For example, ENOTDIR in the system category equals the generic
    // not_a_directory condition, so it yields SE_FILE_NOT_FOUND.
    for (const auto& [condition, result] : errno_cases)
        if (code == boost::system::errc::make_error_condition(condition))
            return result;

    // Compared as codes of the suite's category only: their numbers collide with
    // unrelated errno values (30 is EROFS, 24 is EMFILE).
    static constexpr std::pair<ox::ErrorCode, ox::ScanError> suite_cases[] = {
        {ox::EC_NO_SUCH_ENTRY, ox::SE_FILE_NOT_FOUND},
        {ox::EC_NOT_A_DRIVE, ox::SE_FILE_NOT_BLOCK_DEVICE},
        {ox::EC_NOT_A_REGULAR_FILE, ox::SE_FILE_NOT_REGULAR},
        {ox::EC_PERMISSION_DENIED, ox::SE_NO_ACCESS},
    };
    for (const auto& [suite_code, result] : suite_cases)
        if (code == cf_make_error_code(suite_code))
            return result;

    // A success code also ends up here, because it equals none of the conditions or codes above.
    return ox::SE_UNEXPECTED_ERROR;
}

ox::ScanError exception_to_scan_error(const std::exception_ptr& error)
{
    return error_to_scan_error(cf_error_code_of(error));
}

ox::ErrorCode scan_error_to_error_code(ox::ScanError error)
{
    // Several scan errors fold into one code, so this mapping cannot be reversed exactly. For
    // example, SE_ARCH_CRC_ERROR and SE_PASSWORD_PROTECTED both become EC_UNPACKING_ERROR. Values
    // not listed, SE_NAME_TOO_LONG among them, give EC_UNEXPECTED_ERROR.
    switch (error) {
    case ox::SE_PATH_NOT_ABSOLUTE:
        return ox::EC_NOT_ABSOLUTE_PATH;
    case ox::SE_FILE_NOT_FOUND:
        return ox::EC_NO_SUCH_ENTRY;
    case ox::SE_FILE_NOT_REGULAR:
        return ox::EC_NOT_A_REGULAR_FILE;
    case ox::SE_FILE_NOT_BLOCK_DEVICE:
    case ox::SE_NON_SUPPORTED_DISK:
        return ox::EC_NOT_A_DRIVE;
    case ox::SE_NO_ACCESS:
        return ox::EC_PERMISSION_DENIED;
    case ox::SE_READ_ERROR:
    case ox::SE_WRITE_ERROR:
        return ox::EC_IO_ERROR;
    case ox::SE_UNPACKING_ERROR:
    case ox::SE_PASSWORD_PROTECTED:
    case ox::SE_ARCH_CRC_ERROR:
    case ox::SE_ARCH_INVALID_HEADER:
    case ox::SE_ARCH_INCOMPLETE:
        return ox::EC_UNPACKING_ERROR;
    case ox::SE_CAN_NOT_BE_CURED:
        return ox::EC_CAN_NOT_BE_CURED;
    case ox::SE_PACKER_LEVEL_LIMIT:
    case ox::SE_ARCHIVE_LEVEL_LIMIT:
    case ox::SE_MAIL_LEVEL_LIMIT:
    case ox::SE_CONTAINER_LEVEL_LIMIT:
    case ox::SE_COMPRESSION_LIMIT:
    case ox::SE_SCAN_TIMEOUT:
        return ox::EC_SCAN_LIMIT_REACHED;
    default:
        return ox::EC_UNEXPECTED_ERROR;
    }
}
