#pragma once
// The component side of questions to the user: a component's QUESTION_REQUEST
// goes to the question hub, which shows it to the subscribed clients under an
// id of its own; the first answer comes back to the component as
// QUESTION_RESPONSE under the component's serial. QUESTION_CANCEL withdraws a
// question; questions still pending when the owning task goes are withdrawn.

#include <cstdint>
#include <map>

#include "question.pb.h"
#include "vadodor/question_hub.h"
#include "vadodor/tasks/ipc_cmd.h"

template <typename Owner>
class cf_question_t {
public:
    cf_question_t() = default;
    cf_question_t(const cf_question_t&) = delete;
    cf_question_t& operator=(const cf_question_t&) = delete;
    ~cf_question_t() { cancel_all(); }

    // QUESTION_REQUEST: `question` with a serial not pending yet, else
    // EC_PROTOCOL_VIOLATION "QUESTION_REQUEST".
    void request(Owner& owner, const typename Owner::in_message_t& message)
    {
        if (!message.has_question() || questions_.contains(message.question().serial()))
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "QUESTION_REQUEST");
        hub_ = &owner.inventory().question_hub();
        std::uint32_t id = hub_->ask(message.question(), [this, &owner](const ox::Answer& answer) {
            questions_.erase(answer.serial());
            if (!owner.is_open())
                return;
            typename Owner::out_message_t response;
            response.set_tag(Owner::out_message_t::QUESTION_RESPONSE);
            *response.mutable_answer() = answer;
            owner.async_send_message(response);
        });
        questions_[message.question().serial()] = id;
    }

    // QUESTION_CANCEL: withdraws the question of `serial` (else
    // EC_PROTOCOL_VIOLATION "QUESTION_CANCEL"); an unknown serial is ignored.
    void cancel(const typename Owner::in_message_t& message)
    {
        if (!message.has_serial())
            cf_throw_ipc_error(ox::EC_PROTOCOL_VIOLATION, "QUESTION_CANCEL");
        auto found = questions_.find(message.serial());
        if (found == questions_.end())
            return;
        std::uint32_t id = found->second;
        questions_.erase(found);
        hub_->cancel(id);
    }

    // Withdraws every pending question, so that no answer outlives the owner.
    void cancel_all()
    {
        for (const auto& [serial, id] : std::exchange(questions_, {}))
            hub_->cancel(id);
    }

private:
    // The component's serial to the hub's id.
    std::map<std::uint32_t, std::uint32_t> questions_;
    cf_question_hub_t* hub_ = nullptr;
};
