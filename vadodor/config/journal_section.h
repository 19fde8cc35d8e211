#pragma once

#include <string>

#include "vadodor/config/journal.h"

// Holds a section on the journal's section stack for one scope, so that the
// entries made inside are keyed by it and the section is left on every way out,
// an exception included.
class cf_journal_section_t
{
public:
    cf_journal_section_t(cf_journal_t& journal, const std::string& name)
        : journal_(journal)
    {
        journal_.push_section(name);
    }
    ~cf_journal_section_t() { journal_.pop_section(); }

    cf_journal_section_t(const cf_journal_section_t&) = delete;
    cf_journal_section_t& operator=(const cf_journal_section_t&) = delete;

private:
    cf_journal_t& journal_;
};
