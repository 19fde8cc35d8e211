#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace ox::ssh::test {

// A small SSH server played by a script on its own thread, over the server
// end of a loopback connection, before any key is in use: lines, and packets
// without encryption or MAC. The script's failures are kept for the test.
class scripted_peer_t {
public:
    using script_t = std::function<void(scripted_peer_t&)>;

    // Starts `script` at once; the thread is joined by finish() or the destructor.
    scripted_peer_t(boost::asio::ip::tcp::socket server, script_t script);
    ~scripted_peer_t();

    // Waits for the script; returns what it threw ("" when it ran through).
    std::string finish();

    void send_raw(const std::string& bytes);
    // A line up to and including its LF.
    std::string read_line();
    void send_packet(const std::string& payload);
    std::string read_packet();
    // The client's identification line and its KEXINIT, after sending `identification`.
    std::string greet(const std::string& identification = "SSH-2.0-Scripted_1.0");

    // A KEXINIT payload with the given name-lists (10 of them) and flags.
    static std::string kexinit(const std::vector<std::string>& lists, bool first_kex_packet_follows = false);
    // The name-lists of a KEXINIT that the client accepts.
    static std::vector<std::string> usual_lists();

private:
    boost::asio::ip::tcp::socket socket_;
    std::string failure_;
    std::thread thread_;
};

} // namespace ox::ssh::test
