// The INI parser on arbitrary bytes: it either rejects the text with its syntax
// error or writes it back unchanged, and the readers of a parsed document never
// fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/lex_map.h"
#include "vadodor/config/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    cf_ini_file_t file;
    try {
        file = cf_ini_file_t::parse(text, size);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (file.text() != std::string(text, size))
        std::abort();
    file.to_lex_map();
    file.section_text("Root");
    return 0;
}
