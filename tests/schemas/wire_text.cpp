#include "tests/schemas/wire_text.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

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

// A temporary file holding the bytes, removed with the object.
class temp_input {
public:
    explicit temp_input(const std::string& bytes)
    {
        const int fd = mkstemp(path_.data());
        if (fd < 0)
            throw std::runtime_error("mkstemp failed");
        const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        if (!written) {
            unlink(path_.c_str());
            throw std::runtime_error("cannot write " + path_);
        }
    }
    ~temp_input() { unlink(path_.c_str()); }
    temp_input(const temp_input&) = delete;
    temp_input& operator=(const temp_input&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_ = "/tmp/ox-wire-XXXXXX";
};

} // namespace

std::string protoc_decode_raw(const std::string& bytes)
{
    const temp_input input(bytes);
    const std::string command = std::string(ORVEX_PROTOC) + " --decode_raw < " + input.path();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string text;
    std::array<char, 4096> chunk;
    while (const size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
        text.append(chunk.data(), n);
    if (pclose(pipe) != 0)
        throw std::runtime_error(command + " failed");
    return text;
}
