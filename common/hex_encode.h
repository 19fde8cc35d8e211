#pragma once

#include <string>

// Two upper-case hexadecimal digits per byte, high nibble first.
std::string hex_encode(const std::string& bytes);
