/*
 * Checks the conversions between error codes and scan errors. error_to_scan_error is tried on
 * system, generic and suite-category codes, exception_to_scan_error on exceptions of several
 * kinds, and scan_error_to_error_code on every scan error and on numbers outside the enum. Each
 * table row is a code and its expected result; a failing row streams its category name and value.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <utility>

#include <boost/filesystem.hpp>

#include "common/error.h"
#include "common/scan_error.h"

namespace {

using boost::system::error_code;
using boost::system::generic_category;
using boost::system::system_category;

TEST(ErrorToScanError, FollowsTheOrderedConditions)
{
    // An errno is recognised in either the system or the generic category, and ENOTDIR counts as a
    // missing file like ENOENT. A code that names no failure, EC_OK or a default-built code, falls
    // to SE_UNEXPECTED_ERROR, as does an unlisted errno such as ECONNRESET.
    const std::pair<error_code, ox::ScanError> cases[] = {
        {{ENAMETOOLONG, system_category()}, ox::SE_NAME_TOO_LONG},
        {{ENOENT, system_category()}, ox::SE_FILE_NOT_FOUND},
        {{ENOENT, generic_category()}, ox::SE_FILE_NOT_FOUND},
        {{ENOTDIR, system_category()}, ox::SE_FILE_NOT_FOUND},
        {{EACCES, system_category()}, ox::SE_NO_ACCESS},
        {{EPERM, generic_category()}, ox::SE_NO_ACCESS},
        {cf_make_error_code(ox::EC_NO_SUCH_ENTRY), ox::SE_FILE_NOT_FOUND},
        {cf_make_error_code(ox::EC_NOT_A_DRIVE), ox::SE_FILE_NOT_BLOCK_DEVICE},
        {cf_make_error_code(ox::EC_NOT_A_REGULAR_FILE), ox::SE_FILE_NOT_REGULAR},
        {cf_make_error_code(ox::EC_PERMISSION_DENIED), ox::SE_NO_ACCESS},
        {cf_make_error_code(ox::EC_IO_ERROR), ox::SE_UNEXPECTED_ERROR},
        {cf_make_error_code(ox::EC_OK), ox::SE_UNEXPECTED_ERROR},
        {error_code(), ox::SE_UNEXPECTED_ERROR},
        {{ECONNRESET, system_category()}, ox::SE_UNEXPECTED_ERROR},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(error_to_scan_error(code), expected) << code.category().name() << " " << code.value();
}

// The suite's numbers and errno numbers overlap; only the category tells them apart.
TEST(ErrorToScanError, KeepsCategoriesApartWhereNumbersCollide)
{
    // Each row's trailing note names the code of the other category that shares its number. A
    // conversion that looked at the value alone would give that code's scan error:
    // EC_UNKNOWN_STATE would read as EACCES and give SE_NO_ACCESS.
    const std::pair<error_code, ox::ScanError> cases[] = {
        {cf_make_error_code(ox::EC_NOT_ABSOLUTE_PATH), ox::SE_UNEXPECTED_ERROR},  // 20 == ENOTDIR
        {cf_make_error_code(ox::EC_UNKNOWN_STATE), ox::SE_UNEXPECTED_ERROR},      // 13 == EACCES
        {cf_make_error_code(ox::EC_MONITOR_IPC_ERROR), ox::SE_UNEXPECTED_ERROR},  // 1 == EPERM
        {cf_make_error_code(ox::EC_ALREADY_IN_PROGRESS), ox::SE_UNEXPECTED_ERROR},// 2 == ENOENT
        {cf_make_error_code(ox::EC_LIMIT_REACHED), ox::SE_UNEXPECTED_ERROR},      // 36 == ENAMETOOLONG
        {{EROFS, system_category()}, ox::SE_UNEXPECTED_ERROR},                    // 30 == EC_NOT_A_DRIVE
        {{EMFILE, system_category()}, ox::SE_UNEXPECTED_ERROR},                   // 24 == EC_PERMISSION_DENIED
        {{ENFILE, generic_category()}, ox::SE_UNEXPECTED_ERROR},                  // 23 == EC_NO_SUCH_ENTRY
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(error_to_scan_error(code), expected) << code.category().name() << " " << code.value();
}

// boost::filesystem::file_size throws a filesystem_error for the missing path, so this returns a
// real one. A null pointer comes back only if nothing was thrown, and the test then sees
// SE_UNEXPECTED_ERROR and fails.
std::exception_ptr missing_file_error()
{
    try {
        boost::filesystem::file_size("/nonexistent/orvex-scan-error-test");
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// The code is taken alike from Boost's filesystem_error and system_error and from cf_exception_t
// and cf_proto_exception_t. Each gives the scan error that the tables above give for that code.
TEST(ExceptionToScanError, UsesTheCodeTheExceptionCarries)
{
    EXPECT_EQ(exception_to_scan_error(missing_file_error()), ox::SE_FILE_NOT_FOUND);
    EXPECT_EQ(exception_to_scan_error(std::make_exception_ptr(
                  cf_proto_exception_t(ox::EC_NOT_A_REGULAR_FILE, "x"))),
              ox::SE_FILE_NOT_REGULAR);
    EXPECT_EQ(exception_to_scan_error(std::make_exception_ptr(
                  cf_exception_t(error_code(EACCES, system_category()), "open"))),
              ox::SE_NO_ACCESS);
    EXPECT_EQ(exception_to_scan_error(std::make_exception_ptr(
                  boost::system::system_error(cf_make_error_code(ox::EC_NOT_A_DRIVE), "dev"))),
              ox::SE_FILE_NOT_BLOCK_DEVICE);
    // A bare code ends a program; it carries no error code for a report.
    EXPECT_EQ(exception_to_scan_error(std::make_exception_ptr(ox::EC_PERMISSION_DENIED)),
              ox::SE_UNEXPECTED_ERROR);
    // Anything without a code, std::bad_alloc or a null exception_ptr, gives SE_UNEXPECTED_ERROR.
    EXPECT_EQ(exception_to_scan_error(std::make_exception_ptr(std::bad_alloc())), ox::SE_UNEXPECTED_ERROR);
    EXPECT_EQ(exception_to_scan_error(std::exception_ptr()), ox::SE_UNEXPECTED_ERROR);
}

// The numbers the tool's reports and exit statuses carry, independent of the
// names the tables above use.
TEST(ScanErrorConversions, GiveTheNumbersOfTheWire)
{
    // The wire numbers follow from the tables. ENOTDIR gives SE_FILE_NOT_FOUND, so that is 2;
    // EACCES gives SE_NO_ACCESS, 6. Suite code 30 is EC_NOT_A_DRIVE, so SE_FILE_NOT_BLOCK_DEVICE
    // is 4; an empty code gives SE_UNEXPECTED_ERROR, 100.
    EXPECT_EQ(error_to_scan_error({ENOTDIR, system_category()}), 2);
    EXPECT_EQ(error_to_scan_error({EACCES, system_category()}), 6);
    EXPECT_EQ(error_to_scan_error(cf_make_error_code(static_cast<ox::ErrorCode>(30))), 4);
    EXPECT_EQ(error_to_scan_error(cf_make_error_code(static_cast<ox::ErrorCode>(33))), 3);
    EXPECT_EQ(error_to_scan_error(error_code()), 100);
    EXPECT_EQ(scan_error_to_error_code(static_cast<ox::ScanError>(50)), 30);
    // 100 is SE_UNEXPECTED_ERROR, which the table below maps to EC_UNEXPECTED_ERROR, so 125 is
    // that code's number and the other numbers land on it too.
    for (int number : {0, 5, 47, 51, 100})
        EXPECT_EQ(scan_error_to_error_code(static_cast<ox::ScanError>(number)), 125) << number;
}

TEST(ScanErrorToErrorCode, MapsEveryNumber)
{
    // The key is an int, not a ScanError, so numbers the enum lacks, including -1, can be cast in.
    // They give EC_UNEXPECTED_ERROR, as do scan errors with no closer suite code, such as
    // SE_NAME_TOO_LONG.
    const std::pair<int, ox::ErrorCode> cases[] = {
        {ox::SE_PATH_NOT_ABSOLUTE, ox::EC_NOT_ABSOLUTE_PATH},
        {ox::SE_FILE_NOT_FOUND, ox::EC_NO_SUCH_ENTRY},
        {ox::SE_FILE_NOT_REGULAR, ox::EC_NOT_A_REGULAR_FILE},
        {ox::SE_FILE_NOT_BLOCK_DEVICE, ox::EC_NOT_A_DRIVE},
        {ox::SE_NAME_TOO_LONG, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_NO_ACCESS, ox::EC_PERMISSION_DENIED},
        {ox::SE_READ_ERROR, ox::EC_IO_ERROR},
        {ox::SE_WRITE_ERROR, ox::EC_IO_ERROR},
        {ox::SE_FILE_TOO_LARGE, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_FILE_BUSY, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_UNPACKING_ERROR, ox::EC_UNPACKING_ERROR},
        {ox::SE_PASSWORD_PROTECTED, ox::EC_UNPACKING_ERROR},
        {ox::SE_ARCH_CRC_ERROR, ox::EC_UNPACKING_ERROR},
        {ox::SE_ARCH_INVALID_HEADER, ox::EC_UNPACKING_ERROR},
        {ox::SE_ARCH_NO_MEMORY, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_ARCH_INCOMPLETE, ox::EC_UNPACKING_ERROR},
        {ox::SE_CAN_NOT_BE_CURED, ox::EC_CAN_NOT_BE_CURED},
        {ox::SE_PACKER_LEVEL_LIMIT, ox::EC_SCAN_LIMIT_REACHED},
        {ox::SE_ARCHIVE_LEVEL_LIMIT, ox::EC_SCAN_LIMIT_REACHED},
        {ox::SE_MAIL_LEVEL_LIMIT, ox::EC_SCAN_LIMIT_REACHED},
        {ox::SE_CONTAINER_LEVEL_LIMIT, ox::EC_SCAN_LIMIT_REACHED},
        {ox::SE_COMPRESSION_LIMIT, ox::EC_SCAN_LIMIT_REACHED},
        {ox::SE_REPORT_SIZE_LIMIT, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_SCAN_TIMEOUT, ox::EC_SCAN_LIMIT_REACHED},
        {ox::SE_ENGINE_CRASH, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_ENGINE_HANGUP, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_ENGINE_ERROR, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_MULTISCAN_TOO_LATE, ox::EC_UNEXPECTED_ERROR},
        {ox::SE_NON_SUPPORTED_DISK, ox::EC_NOT_A_DRIVE},
        {ox::SE_UNEXPECTED_ERROR, ox::EC_UNEXPECTED_ERROR},
        // Numbers that are no scan error.
        {0, ox::EC_UNEXPECTED_ERROR},
        {43, ox::EC_UNEXPECTED_ERROR},
        {47, ox::EC_UNEXPECTED_ERROR},
        {51, ox::EC_UNEXPECTED_ERROR},
        {-1, ox::EC_UNEXPECTED_ERROR},
    };
    for (const auto& [number, expected] : cases)
        EXPECT_EQ(scan_error_to_error_code(static_cast<ox::ScanError>(number)), expected) << number;
}

} // namespace
