#pragma once
// SNMPv3 engine identifiers (the SnmpEngineID layout of RFC 3411) as the SNMP
// agent's configuration gives them: hexadecimal text, two digits per byte.

#include <cstdint>
#include <string>

// The suite's enterprise number, carried by every identifier it accepts.
inline constexpr std::uint32_t cf_snmp_enterprise = 58221;

// 20 upper-case hex digits: the enterprise number with the top bit set, format
// 4 (text) and the letters "ORVEX".
std::string cf_snmp_engine_id_default();

// True when the text decodes to an identifier of the suite's enterprise whose
// length fits its format.
bool cf_snmp_engine_id_valid(const std::string& text);
