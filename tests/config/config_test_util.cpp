/*
 * Builds option trees and sets from INI text for the tests, and looks up a journal entry's kind by
 * its full name, giving none when there is no such entry.
 */
#include "config_test_util.h"

#include "vadodor/config/ini_file.h"

cf_lex_map_t ini_tree(const std::string& text)
{
    return cf_ini_file_t::parse(text.data(), text.size()).to_lex_map();
}

cf_config_set_ptr ini_set(const std::string& text, cf_journal_t& journal)
{
    return cf_make_config_set(ini_tree(text), journal);
}

std::optional<cf_journal_kind_t> entry_kind(const cf_journal_t& journal, const std::string& name)
{
    const auto found = journal.entries().find(name);
    if (found == journal.entries().end())
        return std::nullopt;
    return found->second.kind;
}
