#pragma once
// Texts of enumeration values: the `lex` option where a value carries one, else
// the value's schema name. Every enumeration of every schema goes through here.

#include <string>
#include <string_view>
#include <type_traits>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/generated_enum_reflection.h>

// The value's `lex` text when the option is present (even empty), else its name.
std::string cf_enum_lex(const google::protobuf::EnumValueDescriptor& value);

// The first value, in declaration order, whose non-empty `lex` (else its name)
// equals `text` ignoring case; null when none does. Digits match nothing.
const google::protobuf::EnumValueDescriptor* cf_enum_find_lex(
    const google::protobuf::EnumDescriptor& type, std::string_view text);

// The text of a value of a generated enumeration; a number that is no value of
// the enumeration is written in decimal.
template <typename Enum>
    requires std::is_enum_v<Enum>
std::string cf_enum_lex(Enum value)
{
    const auto* type = google::protobuf::GetEnumDescriptor<Enum>();
    if (const auto* found = type->FindValueByNumber(static_cast<int>(value)))
        return cf_enum_lex(*found);
    return std::to_string(static_cast<int>(value));
}
