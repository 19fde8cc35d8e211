/*
 * Turns a parsed INI document into values a test can compare: a string of slice-kind letters and
 * the value lists of the option slices, each gathered by walking the slices in order. The parse
 * helper passes the string's full size, so embedded NUL bytes reach the parser.
 */
#include "ini_test_util.h"

#include "vadodor/config/ini_comment.h"
#include "vadodor/config/ini_option.h"
#include "vadodor/config/ini_section.h"

std::string ini_kinds(const cf_ini_file_t& file)
{
    std::string kinds;
    for (const auto& slice : file.slices()) {
        // Headers are checked before options, and any slice that is neither counts as C.
        if (dynamic_cast<const cf_ini_section_t*>(slice.get()))
            kinds += 'H';
        else if (dynamic_cast<const cf_ini_option_t*>(slice.get()))
            kinds += 'O';
        else
            kinds += 'C';
    }
    return kinds;
}

std::vector<std::vector<std::string>> ini_option_values(const cf_ini_file_t& file)
{
    std::vector<std::vector<std::string>> values;
    for (const auto& slice : file.slices())
        if (const auto* option = dynamic_cast<const cf_ini_option_t*>(slice.get()))
            values.push_back(option->values());
    return values;
}

cf_ini_file_t ini_parse(const std::string& text)
{
    return cf_ini_file_t::parse(text.data(), text.size());
}
