#pragma once
// The client side of the stand-in scan engine: a socket on which every
// SCAN_FILE_REQUEST is answered by a SCAN_FILE_RESULT with the same serial and
// the file's report, read whole (the 68-byte EICAR test string a virus, the
// members of a tar archive its items, a file that cannot be read a report
// with a read error). Requests of other kinds are not answered.

#include <memory>
#include <string>

#include "standin_unix_server.h"

class standin_se_clients_t {
public:
    // Listens on `path` (an existing file there is replaced).
    explicit standin_se_clients_t(const std::string& path);

    const std::string& path() const { return path_; }

private:
    void serve(int fd);

    std::string path_;
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
