#pragma once
// Object names that are not valid UTF-8 are shown as the likeliest Cyrillic
// single-byte reading, so that a report line is always printable text.

#include <string>

namespace ox {
class ScanReport;
}

// True when `text` is well-formed UTF-8 (shortest forms, no surrogates, at most
// U+10FFFF, nothing cut short); the empty text is valid.
bool is_valid_utf8(const std::string& text);

// The reading of `bytes` in CP866, WINDOWS-1251, KOI8-R or ISO8859-5 with the
// most letters (the earlier on a tie), as UTF-8; without any letter the valid
// UTF-8 part of the bytes; "?" when nothing remains. Never throws.
std::string repair_utf8_text(const std::string& bytes);

// Repairs the object name of `report` and of every nested item, depth first.
void repair_report_utf8(ox::ScanReport& report);
