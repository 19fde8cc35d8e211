#pragma once
// Texts that are not the programs' own, as reports and log lines print them:
// a file name, or a user name that a client sent, with a line break or a
// terminal control sequence must not forge report or log lines nor drive the
// terminal.

#include <cstddef>
#include <string>
#include <string_view>

// `name` with every control character (C0, DEL and, in UTF-8, C1) and the
// backslash escaped as `ls -b` does: \a \b \t \n \v \f \r and \\ for their
// characters, a backslash and three octal digits for every other byte of a
// control character, and for every byte that is not part of well-formed
// UTF-8. Everything else is copied. With a `limit`, the result
// ends before the first character (escape or UTF-8 sequence) that would make
// it longer than `limit` bytes.
std::string cf_escape_name(std::string_view name, std::size_t limit = std::string::npos);

// `text` escaped as cf_escape_name does, except that a backslash stays as it
// is. For a text printed whole in which a backslash is an ordinary character
// that must survive (an option value that is read back as the configuration
// file reads it) and for a text that may already hold escaped names (the
// text of a failure): escaping it again changes nothing.
std::string cf_escape_controls(std::string_view text);

// A configuration value escaped as cf_escape_controls does, except that a TAB
// stays as it is too: it cannot drive a terminal, and the value printed reads
// back as it was.
std::string cf_escape_value(std::string_view value);

// Each line of `text` escaped as cf_escape_name does, the line feeds between
// them kept: for a text of several lines shown as such (a certificate, a
// server's instructions). A text in printable UTF-8 lines is copied unchanged.
std::string cf_escape_lines(std::string_view text);

// Whether `text` is well-formed UTF-8 without a control character (C0, DEL
// or C1): a text that cf_escape_controls leaves as it is.
bool cf_is_printable(std::string_view text);

// A text that a peer supplied, for a log line: escaped as names are and at
// most 256 bytes long, "..." ending a text that was cut.
std::string cf_peer_text(std::string_view text);
