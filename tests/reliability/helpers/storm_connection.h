#pragma once
// One client socket of a storm: it writes bytes within a time limit, throws
// away whatever the daemon answers, and ends in one of the ways a careless
// peer ends.

#include <chrono>
#include <string>

class storm_connection_t {
public:
    enum class written_t { whole, peer_closed, timed_out };
    // What a write does with the daemon's answers while it waits.
    enum class answers_t { read, leave };

    // Connects to the Unix socket at `path`; throws std::runtime_error with the
    // call and the path when it cannot.
    explicit storm_connection_t(const std::string& path);
    // Closes the socket (an abrupt end when answers are left unread).
    ~storm_connection_t();
    storm_connection_t(const storm_connection_t&) = delete;
    storm_connection_t& operator=(const storm_connection_t&) = delete;

    // Writes all of `bytes` unless the daemon closes the connection first or
    // `limit` passes; reads and drops answers meanwhile unless told to leave them.
    written_t write(const std::string& bytes, std::chrono::milliseconds limit, answers_t answers = answers_t::read);
    // Reads and drops what has arrived; false once the daemon has closed.
    bool drain();
    // True once something waits to be read (left where it is), or the daemon
    // has closed.
    bool answered() const;
    // Ends the sending side only: the daemon reads the end of the stream.
    void shutdown_sending();

private:
    int fd_ = -1;
};
