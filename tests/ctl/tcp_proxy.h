#pragma once
// A TCP relay on loopback, run on a thread of its own, between its clients
// (one at a time) and a server port. It can stop passing the server's bytes
// on: the client then hears nothing more, as behind a network that has gone
// silent, while what the client sends still reaches the server.

#include <atomic>
#include <thread>

class tcp_proxy_t {
public:
    explicit tcp_proxy_t(unsigned short server_port);
    ~tcp_proxy_t();
    tcp_proxy_t(const tcp_proxy_t&) = delete;
    tcp_proxy_t& operator=(const tcp_proxy_t&) = delete;

    unsigned short port() const { return port_; }
    // From now on, what the server sends is read and dropped.
    void drop_server_bytes() { dropping_ = true; }

private:
    void serve();
    // Relays between the two until one side ends or the proxy stops.
    void relay(int client, int server);

    unsigned short server_port_;
    int listener_ = -1;
    unsigned short port_ = 0;
    // Written to stop the thread.
    int stop_[2] = {-1, -1};
    std::atomic<bool> dropping_{false};
    std::thread thread_;
};
