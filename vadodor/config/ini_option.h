#pragma once

#include <string>
#include <vector>

#include "vadodor/config/ini_slice.h"

// One option: the raw text as read, the name as written and its values in order.
// An option created by an edit has an empty raw text and is rendered one line
// per value.
class cf_ini_option_t : public cf_ini_slice_t
{
public:
    // An option read from [first, last) of a scanned text.
    cf_ini_option_t(const char* first, const char* last, std::string name,
                    std::vector<std::string> values);
    // An option created by an edit. Throws std::invalid_argument when a value
    // holds a CR, a LF or a NUL byte: no form of the file keeps those intact.
    cf_ini_option_t(std::string name, std::vector<std::string> values);

    std::ostream& write(std::ostream& out) const override;
    void ensure_newline() override;

    const std::string& name() const { return name_; }
    const std::vector<std::string>& values() const { return values_; }

private:
    std::string text_;
    std::string name_;
    std::vector<std::string> values_;
};

// True when the value can be written to an INI file and read back unchanged.
bool cf_ini_value_writable(const std::string& value);
