#pragma once

#include <string>

// The bytes in upper-case hexadecimal separated by spaces, as in "E2 02 00".
std::string to_hex(const std::string& bytes);

// What `protoc --decode_raw` reads in the bytes: a reader that knows no schema.
// Throws std::runtime_error when protoc cannot be run or rejects the bytes.
std::string protoc_decode_raw(const std::string& bytes);

// What `protoc --encode=<type>` makes of the text-format message, with <file>
// of the schema folder and its imports loaded: an encoder that shares no code
// with the generated classes. Throws std::runtime_error when protoc cannot be
// run or rejects the text.
std::string protoc_encode(const std::string& file, const std::string& type, const std::string& text);
