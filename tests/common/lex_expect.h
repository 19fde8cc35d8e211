#pragma once
// Expectations shared by the option value converter tests.

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "common/error.h"

// The statement fails the way every converter rejects a text: a system error
// of EC_INVALID_OPTION_VALUE whose text is the code's text alone.
#define EXPECT_INVALID_OPTION_VALUE(statement)                                                     \
    EXPECT_PRED_FORMAT1(::cf_test_invalid_option_value, [&] { statement; })

template <typename Statement>
::testing::AssertionResult cf_test_invalid_option_value(const char* text, Statement statement)
{
    try {
        statement();
    } catch (const boost::system::system_error& error) {
        if (error.code() == cf_make_error_code(ox::EC_INVALID_OPTION_VALUE)
            && std::string(error.what()) == "Invalid option value")
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text << " threw " << error.what();
    }
    return ::testing::AssertionFailure() << text << " did not throw";
}
