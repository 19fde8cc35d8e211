#pragma once
// The client side of the stand-in scan engine: a socket on which it serves the
// ScanEngine client protocol. Every SCAN_FILE_REQUEST is answered at once with
// the report of its file, really read: the EICAR test string makes a threat
// (also inside a tar archive), a file that cannot be read a read error.

#include <memory>
#include <string>

#include "standin_unix_server.h"

class standin_se_clients_t {
public:
    // Listens on `path` (an existing file there is replaced).
    explicit standin_se_clients_t(const std::string& path);

private:
    static void serve(int fd);

    std::unique_ptr<unix_server_t> server_;
};
