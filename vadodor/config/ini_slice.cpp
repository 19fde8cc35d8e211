#include "vadodor/config/ini_slice.h"

#include <string>

// An empty text is left alone, since created slices render their own line end.
void cf_ini_end_line(std::string& text)
{
    if (!text.empty() && text.back() != '\n')
        text.push_back('\n');
}
