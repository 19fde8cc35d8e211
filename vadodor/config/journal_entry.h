#pragma once

#include <optional>
#include <string>

#include <boost/system/error_code.hpp>

// What happened to one option; the numbers are part of the journal's contract.
enum class cf_journal_kind_t : int {
    ok = 0,
    auto_value = 1,
    invalid = 2,
    last_value = 3,
    replaced = 4,
    clamped = 5,
    invalid_tag = 6,
    unknown_section = 7,
    unknown_option = 8,
    file_error = 9,
};

// One journal entry: the result for one option (or unknown section).
struct cf_journal_entry_t
{
    cf_journal_kind_t kind = cf_journal_kind_t::ok;
    // The full option name; for a file error followed by " (<file>)".
    std::string name;
    std::optional<std::string> value;
    std::optional<std::string> replacement;
    std::optional<std::string> lower_limit;
    std::optional<std::string> upper_limit;
    // The error of a file_error entry.
    boost::system::error_code error;
};

// The entry's code in the "ox.Error" category (the stored error for a file
// error, EC_UNEXPECTED_ERROR for an unknown kind). Non-zero means an error.
boost::system::error_code cf_journal_entry_code(const cf_journal_entry_t& entry);

// The entry's text for logs and clients ("The value \"x\" is invalid, ignored").
std::string cf_journal_entry_text(const cf_journal_entry_t& entry);
