#include "common/enum_lex.h"

#include <locale>

#include "annotation.pb.h"

std::string cf_enum_lex(const google::protobuf::EnumValueDescriptor& value)
{
    const auto& options = value.options();
    if (options.HasExtension(ox::lex))
        return options.GetExtension(ox::lex);
    return value.name();
}

namespace {

// Case folding one byte at a time under the global locale: the daemon keeps the
// classic locale (ASCII only); the tool installs the user's.
bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ctype.toupper(a[i]) != ctype.toupper(b[i]))
            return false;
    return true;
}

} // namespace

const google::protobuf::EnumValueDescriptor* cf_enum_find_lex(
    const google::protobuf::EnumDescriptor& type, std::string_view text)
{
    for (int i = 0; i < type.value_count(); ++i) {
        const auto* value = type.value(i);
        const auto& lex = value->options().GetExtension(ox::lex);
        if (equal_ignoring_case(lex.empty() ? value->name() : lex, text))
            return value;
    }
    return nullptr;
}
