#pragma once
// The publish/subscribe point of questions to the user. Subscribers see
// hub-wide serials; the asker gets its answer back under its own serial.

#include <cstdint>
#include <functional>
#include <map>

#include <boost/signals2/signal.hpp>

#include "question.pb.h"

class cf_question_hub_t {
public:
    using answer_callback_t = std::function<void(const ox::Answer&)>;

    // Publishes the question under a new hub id and returns that id; the
    // callback receives the answer once.
    std::uint32_t ask(const ox::Question& question, answer_callback_t callback);
    // Withdraws the question named by the answer's serial and hands the answer
    // to its asker; an unknown serial does nothing.
    void answer(const ox::Answer& answer);
    // Withdraws the question (emits `question_cancel`); an unknown id does nothing.
    void cancel(std::uint32_t id);
    // Calls `visit` with every pending question in id order.
    void for_each(const std::function<void(const ox::Question&)>& visit) const;

    boost::signals2::signal<void(const ox::Question&)> question;
    boost::signals2::signal<void(const ox::Question&)> question_cancel;

private:
    struct pending_t {
        std::uint32_t own_serial;
        ox::Question question;
        answer_callback_t callback;
    };

    std::uint32_t last_id_ = 0;
    std::map<std::uint32_t, pending_t> pending_;
};
