#pragma once

#include <string>

#include "application.pb.h"
#include "common/enum_lex.h"

// A list of applications as log lines write it: "(ScanEngine, RedIdovo)"; an
// application without a text is written as its number.
template <typename Apps>
std::string cf_app_list_text(const Apps& apps)
{
    std::string text = "(";
    for (ox::Application app : apps) {
        if (text.size() > 1)
            text += ", ";
        text += cf_enum_lex(app);
    }
    return text + ")";
}
