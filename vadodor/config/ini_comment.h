#pragma once

#include <string>

#include "vadodor/config/ini_slice.h"

// A run of empty lines and comment lines, kept verbatim.
class cf_ini_comment_t : public cf_ini_slice_t
{
public:
    // A run read from [first, last) of a scanned text.
    cf_ini_comment_t(const char* first, const char* last);
    // A run created by an edit (an empty line is "\n").
    explicit cf_ini_comment_t(std::string text);

    std::ostream& write(std::ostream& out) const override;
    void ensure_newline() override;

    const std::string& text() const { return text_; }

private:
    std::string text_;
};
