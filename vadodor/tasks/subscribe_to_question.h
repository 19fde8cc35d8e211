/*
 * Connects once to two question hub signals, one for asked and one for withdrawn questions, and
 * answers every request with a snapshot gathered through the hub's `for_each`. All three paths
 * share `send`, which tags the message and skips it when the owner's link is closed.
 */
#pragma once
// SUBSCRIBE_TO_QUESTION: the pending questions in one QUESTION_NOTIFICATION
// (also when there are none) at every request, then each asked question in
// `question` and each withdrawn one in `question_cancel`.

#include <boost/signals2/connection.hpp>

#include "question.pb.h"
#include "vadodor/question_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_subscribe_to_question_t : public cf_ipc_cmd_t<Owner> {
public:
    void operator()(Owner* owner, const typename Owner::in_message_t&, bool) override
    {
        cf_ipc_trace(*owner, "--> SUBSCRIBE_TO_QUESTION");
        auto& hub = owner->inventory().question_hub();
        // Both connections are made together, so checking `asked_` alone shows whether the pair
        // exists.
        if (!asked_.connected()) {
            asked_ = hub.question.connect([owner](const ox::Question& question) {
                cf_notify_or_halt(*owner, [&] {
                    typename Owner::out_message_t notification;
                    *notification.add_question() = question;
                    send(*owner, notification);
                });
            });
            // A withdrawal goes out as the same notification type, with the question in
            // `question_cancel` rather than `question`.
            cancelled_ = hub.question_cancel.connect([owner](const ox::Question& question) {
                cf_notify_or_halt(*owner, [&] {
                    typename Owner::out_message_t notification;
                    *notification.add_question_cancel() = question;
                    send(*owner, notification);
                });
            });
        }
        typename Owner::out_message_t snapshot;
        hub.for_each([&](const ox::Question& question) { *snapshot.add_question() = question; });
        send(*owner, snapshot);
    }

private:
    static void send(Owner& owner, typename Owner::out_message_t& notification)
    {
        if (!owner.is_open())
            return;
        notification.set_tag(Owner::out_message_t::QUESTION_NOTIFICATION);
        // The trace counts both lists: a live notification has 1, and a snapshot has the number of
        // pending questions, possibly 0.
        auto size = notification.question_size() + notification.question_cancel_size();
        cf_ipc_trace(owner, "<-- QUESTION_NOTIFICATION size=" + std::to_string(size));
        owner.async_send_message(notification);
    }

    // scoped_connection disconnects when it is destroyed, so the handlers, which hold the raw
    // owner pointer, end together with this command.
    boost::signals2::scoped_connection asked_;
    boost::signals2::scoped_connection cancelled_;
};
