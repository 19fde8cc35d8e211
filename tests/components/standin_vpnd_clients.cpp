#include "standin_vpnd_clients.h"

#include <algorithm>

#include "error.pb.h"
#include "standin_frame.h"

namespace {

using request_t = vn::ClientMessage;
using reply_t = vn::ServerMessage;

reply_t reply(reply_t::ServerMessageTag tag, ox::ErrorCode code = ox::EC_OK)
{
    reply_t message;
    message.set_tag(tag);
    // The error field is set only for a non-OK code, so an OK reply carries no error at all.
    if (code != ox::EC_OK)
        message.mutable_error()->set_code(code);
    return message;
}

} // namespace

standin_vpnd_clients_t::standin_vpnd_clients_t(const std::string& path)
    : server_(std::make_unique<unix_server_t>(path, [this](int fd) { serve(fd); }))
{
}

standin_vpnd_clients_t::~standin_vpnd_clients_t()
{
    // Destroyed explicitly here, before the mutex and the state that serve uses.
    server_.reset();
}

void standin_vpnd_clients_t::use_net(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nets_in_use_.insert(name);
}

void standin_vpnd_clients_t::queue_pins(const std::vector<std::uint32_t>& pins)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queued_pins_.insert(queued_pins_.end(), pins.begin(), pins.end());
}

std::vector<vn::ClientMessage> standin_vpnd_clients_t::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void standin_vpnd_clients_t::serve(int fd)
{
    // Each connection is served until read_frame returns false.
    for (request_t request; read_frame(fd, request);) {
        {
            // The request is recorded before the script sees it, so requests() also lists requests
            // whose answer the script held back.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        // A true return from script skips the default answer. script itself is called without the
        // lock held.
        if (!script || !script(fd, request))
            answer(fd, request);
    }
}

void standin_vpnd_clients_t::answer(int fd, const request_t& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A tag without a case gets no reply at all.
    switch (request.tag()) {
        case request_t::CREATE_NET_REQUEST: return write_frame(fd, create_net(request));
        case request_t::CONNECT_REQUEST: return write_frame(fd, connect(request));
        case request_t::GENERATE_PINS_REQUEST: return write_frame(fd, generate_pins(request));
        case request_t::SUBSCRIBE_TO_PINS: return write_frame(fd, pins());
        case request_t::DISCONNECT_REQUEST:
            mode_ = mode_t::offline;
            return write_frame(fd, reply(reply_t::DISCONNECT_RESPONSE));
    }
}

reply_t standin_vpnd_clients_t::create_net(const request_t& request)
{
    const std::string& name = request.net_name();
    if (name.empty())
        return reply(reply_t::CREATE_NET_RESPONSE, ox::EC_INVALID_ARGUMENT);
    if (nets_in_use_.count(name)) {
        reply_t refusal = reply(reply_t::CREATE_NET_RESPONSE, ox::EC_NAME_ALREADY_IN_USE);
        std::string suggestion;
        // Tries the numbered names from 2 upward and stops at the first free one. With "lab" and
        // "lab-2" in use, it tries "lab-2", then stops at "lab-3".
        for (int number = 2; nets_in_use_.count(suggestion = name + "-" + std::to_string(number)); ++number)
            ;
        refusal.set_suggested_net_name(suggestion);
        return refusal;
    }
    // The new name now counts as in use, so a second create with it is refused. The PIN list
    // starts empty for the new network.
    nets_in_use_.insert(name);
    mode_ = mode_t::server;
    active_pins_.clear();
    return reply(reply_t::CREATE_NET_RESPONSE);
}

reply_t standin_vpnd_clients_t::connect(const request_t& request)
{
    if (!nets_in_use_.count(request.net_name()))
        return reply(reply_t::CONNECT_RESPONSE, ox::EC_HOST_OFFLINE);
    // PINs are not used up by a join: they leave active_pins_ only when another network is
    // created.
    if (std::find(active_pins_.begin(), active_pins_.end(), request.pin()) == active_pins_.end())
        return reply(reply_t::CONNECT_RESPONSE, ox::EC_AUTH_FAILED);
    // In client mode, generate_pins and pins answer EC_INVALID_STATE.
    mode_ = mode_t::client;
    return reply(reply_t::CONNECT_RESPONSE);
}

// Only a server hands out PINs.
reply_t standin_vpnd_clients_t::generate_pins(const request_t& request)
{
    if (mode_ != mode_t::server)
        return reply(reply_t::GENERATE_PINS_RESPONSE, ox::EC_INVALID_STATE);
    reply_t generated = reply(reply_t::GENERATE_PINS_RESPONSE);
    // A pins_amount of 0 gives an OK reply with no PINs.
    for (std::uint32_t i = 0; i < request.pins_amount(); ++i) {
        std::uint32_t pin = next_pin();
        active_pins_.push_back(pin);
        generated.add_pins(pin);
    }
    return generated;
}

reply_t standin_vpnd_clients_t::pins() const
{
    if (mode_ != mode_t::server)
        return reply(reply_t::PINS_NOTIFICATION, ox::EC_INVALID_STATE);
    reply_t notification = reply(reply_t::PINS_NOTIFICATION);
    for (std::uint32_t pin : active_pins_)
        notification.add_pins(pin);
    return notification;
}

std::uint32_t standin_vpnd_clients_t::next_pin()
{
    if (queued_pins_.empty())
        return std::uniform_int_distribution<std::uint32_t>(0, 999999)(random_);
    // Queued PINs come out in the order they were queued.
    std::uint32_t pin = queued_pins_.front();
    queued_pins_.erase(queued_pins_.begin());
    return pin;
}
