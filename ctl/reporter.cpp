/*
 * Converts the report type to text and back, for printing and for the command-line option, and
 * builds the reporter that matches it. The option library looks up validate when it reads an
 * oc_report_type_t option.
 */
#include "ctl/reporter.h"

#include <ostream>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "ctl/brief_reporter.h"
#include "ctl/debug_reporter.h"

std::ostream& operator<<(std::ostream& out, oc_report_type_t type)
{
    // A value outside the enum falls through the switch and prints nothing.
    switch (type) {
        case BRIEF: return out << "BRIEF";
        case DEBUG: return out << "DEBUG";
    }
    return out;
}

void validate(boost::any& value, const std::vector<std::string>& words, oc_report_type_t*, int)
{
    namespace po = boost::program_options;
    // check_first_occurrence throws if the option already holds a value, so giving it twice fails.
    // get_single_string requires exactly one word.
    po::validators::check_first_occurrence(value);
    const std::string& word = po::validators::get_single_string(words);
    if (boost::iequals(word, "BRIEF"))
        value = BRIEF;
    else if (boost::iequals(word, "DEBUG"))
        value = DEBUG;
    else
        throw po::invalid_option_value(word);
}

std::shared_ptr<oc_reporter_t> oc_make_reporter(oc_report_type_t type)
{
    switch (type) {
        case BRIEF: return std::make_shared<oc_brief_reporter_t>();
        case DEBUG: return std::make_shared<oc_debug_reporter_t>();
    }
    return {};
}
