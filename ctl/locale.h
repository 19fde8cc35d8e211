#pragma once
// The user's locale and conversions between UTF-8 and its character set.

#include <string>
#include <string_view>

// Makes the locale of the environment the process's global locale. On failure
// logs "Invalid locale settings" and throws the bare ox::ErrorCode 125.
void oc_setup_locale();

// UTF-8 text in the global locale's character set; what cannot be converted is skipped.
std::string oc_from_utf(std::string_view text);
// Text in the global locale's character set as UTF-8; what cannot be converted is skipped.
std::string oc_to_utf(const std::string& text);
