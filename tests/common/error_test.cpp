/*
 * Tests the error category for the protobuf error codes and the conversions between system error
 * codes, exceptions and error records. These cover the numeric codes peers see, the text shown to
 * users, and what is thrown back from a record or an error code.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <new>

#include <boost/filesystem.hpp>

#include "common/error.h"

namespace {

using boost::system::error_code;
using boost::system::system_category;

TEST(ErrorCategory, NamesAndMessages)
{
    EXPECT_STREQ(cf_proto_error_category().name(), "ox.Error");
    EXPECT_EQ(cf_make_error_code(ox::EC_BAD_MESSAGE_SIZE).message(), "Invalid IPC message size");
    // Numbers outside the enum, negative ones included, get the category name followed by the
    // number.
    EXPECT_EQ(cf_proto_error_category().message(300), "ox.Error 300");
    EXPECT_EQ(cf_proto_error_category().message(-1), "ox.Error -1");
    EXPECT_EQ(cf_error_text(ox::EC_BAD_MESSAGE_SIZE), "Invalid IPC message size");
    // The plain text of an unknown code is just its number.
    EXPECT_EQ(cf_error_text(static_cast<ox::ErrorCode>(300)), "300");
    // system_error joins its prefix and the category message with ": ".
    EXPECT_STREQ(boost::system::system_error(cf_make_error_code(ox::EC_INVALID_OPTION_VALUE), "Log").what(),
                 "Log: Invalid option value");
}

TEST(ErrorCategory, ProtoCodeOfErrorCodes)
{
    // Known errno values map whether they come from the system or the generic category; unmapped
    // ones and unknown protobuf numbers become EC_UNEXPECTED_ERROR, and zero is EC_OK in every
    // category.
    const std::pair<error_code, ox::ErrorCode> cases[] = {
        {{ENOENT, system_category()}, ox::EC_NO_SUCH_ENTRY},
        {{EPERM, system_category()}, ox::EC_PERMISSION_DENIED},
        {{EACCES, system_category()}, ox::EC_PERMISSION_DENIED},
        {{ENOTDIR, system_category()}, ox::EC_NOT_A_DIRECTORY},
        {{EROFS, system_category()}, ox::EC_READ_ONLY_FS},
        {{EINVAL, system_category()}, ox::EC_INVALID_ARGUMENT},
        {{EEXIST, system_category()}, ox::EC_FILE_EXISTS},
        {{EADDRINUSE, system_category()}, ox::EC_NAME_ALREADY_IN_USE},
        {{EXDEV, system_category()}, ox::EC_CROSS_DEVICE_LINK},
        {{ECONNREFUSED, system_category()}, ox::EC_UNEXPECTED_ERROR},
        {{0, system_category()}, ox::EC_OK},
        {{ENOENT, boost::system::generic_category()}, ox::EC_NO_SUCH_ENTRY},
        {cf_make_error_code(ox::EC_NOT_READY), ox::EC_NOT_READY},
        {{200, cf_proto_error_category()}, ox::EC_UNEXPECTED_ERROR},
        {{0, cf_proto_error_category()}, ox::EC_OK},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(cf_proto_code(code), expected) << code.category().name() << " " << code.value();
    // The numbers that peers and exit statuses see.
    EXPECT_EQ(cf_proto_code({ENOENT, system_category()}), 23);
    EXPECT_EQ(cf_proto_code({ECONNREFUSED, system_category()}), 125);
    EXPECT_EQ(cf_proto_code({200, cf_proto_error_category()}), 125);
    EXPECT_EQ(cf_proto_code({0, system_category()}), 0);
}

TEST(ErrorCategory, CodeOfExceptions)
{
    // A null exception counts as unexpected, while an empty exception_ptr means no error.
    EXPECT_EQ(cf_proto_code_of(static_cast<const std::exception*>(nullptr)), ox::EC_UNEXPECTED_ERROR);
    EXPECT_EQ(cf_proto_code_of(std::exception_ptr()), ox::EC_OK);

    const std::bad_alloc oom;
    EXPECT_EQ(cf_proto_code_of(&oom), ox::EC_NO_MEMORY);
    const cf_proto_exception_t token(ox::EC_INVALID_TOKEN, "");
    EXPECT_EQ(cf_proto_code_of(&token), ox::EC_INVALID_TOKEN);
    const cf_exception_t own(error_code(ENOTDIR, system_category()), "x");
    // An exception carrying an error code maps through the same errno table.
    EXPECT_EQ(cf_proto_code_of(&own), ox::EC_NOT_A_DIRECTORY);
    const std::runtime_error plain("x");
    EXPECT_EQ(cf_proto_code_of(&plain), ox::EC_UNEXPECTED_ERROR);

    const auto bare = std::make_exception_ptr(ox::EC_NOT_READY);
    // A bare enum value thrown as an exception is not recognized as a code, but its text is still
    // built from the enum name and the code's message.
    EXPECT_EQ(cf_proto_code_of(bare), ox::EC_UNEXPECTED_ERROR);
    EXPECT_EQ(cf_exception_text(bare), "ErrorCode: Not ready");
    ox::Error record;
    // Filling a record from such an exception keeps both the unexpected code and that text.
    cf_set_error(record, bare);
    EXPECT_EQ(record.code(), ox::EC_UNEXPECTED_ERROR);
    EXPECT_EQ(record.what(), "ErrorCode: Not ready");

    EXPECT_EQ(cf_proto_code_of(std::make_exception_ptr(std::bad_alloc())), ox::EC_NO_MEMORY);
    // A thrown value that is not an exception gets a fixed generic text.
    EXPECT_EQ(cf_exception_text(std::make_exception_ptr(42)), "Unexpected exception");
}

TEST(ErrorCategory, WhatStripsBoostFunctionNames)
{
    // Only the leading "boost::" goes, along with one following "filesystem::"; the directory
    // iterator's construct step is renamed to opendir, and a later "boost::" in the text stays.
    const std::pair<const char*, const char*> cases[] = {
        {"boost::filesystem::status: Permission denied", "status: Permission denied"},
        {"boost::filesystem::directory_iterator::construct: No such file or directory",
         "opendir: No such file or directory"},
        {"boost::bad_any_cast: failed conversion using boost::any_cast",
         "bad_any_cast: failed conversion using boost::any_cast"},
        {"boost::", ""},
        {"read: Broken pipe", "read: Broken pipe"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_STREQ(cf_what(std::runtime_error(text)), expected) << text;
}

TEST(ErrorCategory, WhatOfRealBoostAndMemoryFailures)
{
    try {
        boost::filesystem::directory_iterator it("/nonexistent-orvex-dir");
        FAIL();
    } catch (const boost::filesystem::filesystem_error& e) {
        // A real filesystem error keeps the quoted path after the message and maps to
        // EC_NO_SUCH_ENTRY.
        EXPECT_STREQ(cf_what(e), "opendir: No such file or directory: \"/nonexistent-orvex-dir\"");
        EXPECT_EQ(cf_proto_code_of(&e), ox::EC_NO_SUCH_ENTRY);
    }
    EXPECT_STREQ(cf_what(std::bad_alloc()), "Not enough memory");
    const std::bad_array_new_length derived;
    // Only an exact bad_alloc gets the fixed memory text; a derived type keeps its own.
    EXPECT_STREQ(cf_what(derived), derived.what());
}

TEST(ErrorRecord, TextsAndExceptions)
{
    ox::Error record;
    record.set_code(ox::EC_NOT_READY);
    EXPECT_EQ(cf_error_text(record), "Not ready");
    record.set_what("GET_CONFIG_REQUEST");
    // Once set, the record's own text wins over the code's text.
    EXPECT_EQ(cf_error_text(record), "GET_CONFIG_REQUEST");

    ox::Error filled;
    cf_set_error(filled, cf_proto_exception_t(ox::EC_INVALID_TOKEN, ""));
    EXPECT_EQ(filled.code(), ox::EC_INVALID_TOKEN);
    EXPECT_TRUE(filled.has_what());
    // An empty text still counts as set, so the error text comes out empty.
    EXPECT_EQ(cf_error_text(filled), "");

    cf_set_error(filled, error_code(ENOENT, system_category()));
    EXPECT_EQ(filled.code(), ox::EC_NO_SUCH_ENTRY);
    // A record filled from an error code takes the code's message as its text.
    EXPECT_EQ(filled.what(), "No such file or directory");

    ox::Error ok;
    ok.set_code(ox::EC_OK);
    ok.set_what("ignored");
    // An EC_OK record gives no exception even when it has a text, and so does an empty error code.
    EXPECT_FALSE(cf_make_exception_ptr(ok));
    EXPECT_FALSE(cf_make_exception_ptr(error_code()));
    try {
        // A record is thrown back as cf_proto_exception_t carrying both its code and its text.
        std::rethrow_exception(cf_make_exception_ptr(record));
    } catch (const cf_proto_exception_t& e) {
        EXPECT_EQ(e.code(), ox::EC_NOT_READY);
        EXPECT_STREQ(e.what(), "GET_CONFIG_REQUEST");
    }
    try {
        std::rethrow_exception(cf_make_exception_ptr(cf_make_error_code(ox::EC_NOT_READY)));
    } catch (const boost::system::system_error& e) {
        // An error code is thrown back as system_error whose what is the bare message, with no
        // prefix.
        EXPECT_STREQ(e.what(), "Not ready");
    }
}

} // namespace
