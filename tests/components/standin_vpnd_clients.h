#pragma once
// The client side of the stand-in VPN service: a socket on which it serves the
// service's client protocol. It is offline until a network is created (server
// mode) or joined (client mode). As server it hands out the PINs it generates;
// joining needs the name of a network in use and one of those PINs. A network
// name in use is answered with a suggestion: the name with "-2" (or the next
// free number) behind it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "standin_unix_server.h"
#include "vpnd_client_ipc.pb.h"

class standin_vpnd_clients_t {
public:
    // Listens on `path`, replacing whatever socket was there.
    explicit standin_vpnd_clients_t(const std::string& path);
    ~standin_vpnd_clients_t();

    // Names of networks that other hosts already serve.
    void use_net(const std::string& name);
    // The PINs that the next generations hand out, before random ones.
    void queue_pins(const std::vector<std::uint32_t>& pins);
    // Sees every request first; returning true keeps the stand-in's own answer back.
    std::function<bool(int fd, const vn::ClientMessage& request)> script;

    // Every message that the clients sent, in arrival order.
    std::vector<vn::ClientMessage> requests() const;

private:
    enum class mode_t { offline, server, client };

    void serve(int fd);
    void answer(int fd, const vn::ClientMessage& request);
    vn::ServerMessage create_net(const vn::ClientMessage& request);
    vn::ServerMessage connect(const vn::ClientMessage& request);
    vn::ServerMessage generate_pins(const vn::ClientMessage& request);
    vn::ServerMessage pins() const;
    std::uint32_t next_pin();

    mutable std::mutex mutex_;
    std::vector<vn::ClientMessage> requests_;
    std::set<std::string> nets_in_use_;
    std::vector<std::uint32_t> queued_pins_;
    std::vector<std::uint32_t> active_pins_;
    mode_t mode_ = mode_t::offline;
    std::mt19937 random_{std::random_device{}()};
    // Last, so that its threads stop before the rest goes.
    std::unique_ptr<unix_server_t> server_;
};
