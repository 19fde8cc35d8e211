#pragma once
// Helpers shared by the option value converter tests.

#include <string>

#include <boost/system/system_error.hpp>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "common/error.h"
#include "common/lex_convert.h"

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
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << text << " threw " << error.what();
    }
    return ::testing::AssertionFailure() << text << " did not throw";
}

// The record that cf_from_lex reads from the one text.
template <typename Record> Record cf_test_read(const std::string& text)
{
    Record record;
    cf_from_lex(cf_lex_texts_t {text}, &record);
    return record;
}

// The one text that cf_to_lex writes for the record.
template <typename Record> std::string cf_test_write(const Record& record)
{
    const cf_lex_texts_t texts = cf_to_lex(record);
    EXPECT_EQ(texts.size(), 1u) << record.ShortDebugString();
    return texts.empty() ? std::string() : texts.front();
}

// What the writer produces for the record reads back to an equal record.
template <typename Record> void cf_test_expect_round_trip(const Record& record)
{
    const std::string text = cf_test_write(record);
    EXPECT_TRUE(
        google::protobuf::util::MessageDifferencer::Equals(cf_test_read<Record>(text), record))
        << record.ShortDebugString() << " wrote " << text;
}

// Every converter refuses an empty list and a text holding CR, LF or NUL.
template <typename Record> void cf_test_expect_refuses_lines(const std::string& accepted)
{
    Record record;
    EXPECT_INVALID_OPTION_VALUE(cf_from_lex(cf_lex_texts_t {}, &record));
    EXPECT_NO_THROW(cf_test_read<Record>(accepted)) << accepted;
    for (const std::string& suffix : {std::string("\n"), std::string("\r"), std::string(1, '\0')})
        EXPECT_INVALID_OPTION_VALUE(cf_test_read<Record>(accepted + suffix)) << accepted;
}
