/*
 * Scans the kernel's table of Unix sockets for an entry bound to the path whose flags carry the
 * bit named accepting.
 */
#include "tests/support/socket_listens.h"

#include <fstream>
#include <sstream>

bool socket_listens(const std::string& path)
{
    constexpr unsigned long accepting = 0x10000;
    std::ifstream table("/proc/net/unix");
    std::string line;
    // The first line holds column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, references, protocol, type, state, inode, bound;
        unsigned long flags = 0;
        // Flags are hexadecimal; an unnamed socket leaves bound empty.
        fields >> slot >> references >> protocol >> std::hex >> flags >> type >> state >> inode >> bound;
        if (bound == path && (flags & accepting))
            return true;
    }
    return false;
}
