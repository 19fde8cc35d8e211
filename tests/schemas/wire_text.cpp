/*
 * Renders bytes as spaced upper-case hex, and runs protoc as a separate process to encode
 * text-format messages from the schema folder or to decode bytes without a schema. Both protoc
 * helpers write their input to a temporary file, redirect it into protoc's standard input, and
 * read protoc's standard output through a pipe.
 */
#include "tests/schemas/wire_text.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

std::string to_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

namespace {

// protoc's standard output for the arguments, with `input` as its standard input.
std::string run_protoc(const std::string& arguments, const std::string& input)
{
    // The directory outlives pclose, so the input file exists for protoc's whole run.
    const temp_dir_t dir("ox-wire-");
    const std::string file = (dir / "input").string();
    if (!(std::ofstream(file, std::ios::binary) << input))
        throw std::runtime_error("cannot write " + file);
    const std::string command = std::string(ORVEX_PROTOC) + " " + arguments + " < '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string output;
    std::array<char, 4096> chunk;
    while (const size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        output.append(chunk.data(), n);
    // pclose returns protoc's exit status, so a rejected schema or text throws here.
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed");
    return output;
}

} // namespace

std::string protoc_decode_raw(const std::string& bytes)
{
    return run_protoc("--decode_raw", bytes);
}

std::string protoc_encode(const std::string& file, const std::string& type, const std::string& text)
{
    return run_protoc(std::string("-I ") + ORVEX_SCHEMA_DIR + " --encode=" + type + " " + file, text);
}
