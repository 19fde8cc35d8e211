#pragma once
// The publish/subscribe point of administrative messages; the last five are
// kept for the replay to a new subscriber.

#include <deque>

#include <boost/signals2/signal.hpp>

#include "message.pb.h"

class cf_message_hub_t {
public:
    static constexpr std::size_t kept_messages = 5;

    // Keeps a copy (dropping the oldest beyond five) and emits `new_message`.
    void publish(const ox::Message& message);

    // The kept messages, oldest first.
    const std::deque<ox::Message>& messages() const { return messages_; }

    boost::signals2::signal<void(const ox::Message&)> new_message;

private:
    std::deque<ox::Message> messages_;
};
