#pragma once

#include <string>
#include <vector>

#include "vadodor/config/ini_slice.h"

// A section header: the raw text as read and the name between the brackets as
// written. A header created by an edit has an empty raw text and is rendered.
class cf_ini_section_t : public cf_ini_slice_t
{
public:
    // A header read from [first, last) of a scanned text.
    cf_ini_section_t(const char* first, const char* last, std::string name);
    // A header created by an edit.
    explicit cf_ini_section_t(std::string name);

    std::ostream& write(std::ostream& out) const override;
    void ensure_newline() override;

    const std::string& name() const { return name_; }

    // The name split at every "." (empty parts kept: "A..B" gives A, "", B).
    std::vector<std::string> path() const;

private:
    std::string text_;
    std::string name_;
};
