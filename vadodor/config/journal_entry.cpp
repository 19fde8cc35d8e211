/*
 * Maps each journal entry kind to a result code in the ox error set and to a line of text for logs
 * and clients. ok and auto_value give the success code and the other kinds give fixed errors,
 * except a file error, which gives the code it was recorded with.
 */
#include "vadodor/config/journal_entry.h"

#include "common/error.h"
#include "common/name_escape.h"

namespace {

std::string shown(const std::optional<std::string>& text)
{
    // A present value is quoted after passing through cf_peer_text and an absent one is shown as
    // <nil>, so an empty value "" is told apart from none.
    return text ? "\"" + cf_peer_text(*text) + "\"" : "<nil>";
}

} // namespace

boost::system::error_code cf_journal_entry_code(const cf_journal_entry_t& entry)
{
    switch (entry.kind) {
    case cf_journal_kind_t::ok:
    // auto_value counts as success, so has_errors and log treat it as a non-error.
    case cf_journal_kind_t::auto_value:
        return cf_make_error_code(ox::EC_OK);
    case cf_journal_kind_t::invalid:
    case cf_journal_kind_t::replaced:
    case cf_journal_kind_t::clamped:
        return cf_make_error_code(ox::EC_INVALID_OPTION_VALUE);
    case cf_journal_kind_t::last_value:
        return cf_make_error_code(ox::EC_NOT_LIST_OPTION);
    case cf_journal_kind_t::invalid_tag:
        return cf_make_error_code(ox::EC_INVALID_TAG);
    case cf_journal_kind_t::unknown_section:
        return cf_make_error_code(ox::EC_UNKNOWN_SECTION);
    case cf_journal_kind_t::unknown_option:
        return cf_make_error_code(ox::EC_UNKNOWN_OPTION);
    case cf_journal_kind_t::file_error:
        // The stored code is returned as is, so has_errors counts a file error only when that code
        // is non-zero.
        return entry.error;
    }
    // Reached only for a value outside the enumerators, such as one cast from an int.
    return cf_make_error_code(ox::EC_UNEXPECTED_ERROR);
}

std::string cf_journal_entry_text(const cf_journal_entry_t& entry)
{
    switch (entry.kind) {
    case cf_journal_kind_t::ok:
        return "OK";
    case cf_journal_kind_t::auto_value:
        return "Using auto value " + shown(entry.value);
    case cf_journal_kind_t::invalid:
        return "The value " + shown(entry.value) + " is invalid, ignored";
    case cf_journal_kind_t::last_value:
        return "Only the last value " + shown(entry.value) + " from list used";
    case cf_journal_kind_t::replaced:
    // replaced and clamped share one text; a clamped entry's limits reach clients through the
    // result item, not this line.
    case cf_journal_kind_t::clamped:
        return "The value " + shown(entry.value) + " is invalid, replaced by "
            + shown(entry.replacement);
    case cf_journal_kind_t::invalid_tag:
        return "Tag " + shown(entry.value) + " is invalid";
    case cf_journal_kind_t::unknown_section:
    case cf_journal_kind_t::unknown_option:
        // Both kinds give the same text.
        return "Unknown option or section";
    case cf_journal_kind_t::file_error:
        return "Cannot use file " + shown(entry.value) + ", " + entry.error.message();
    }
    return {};
}
