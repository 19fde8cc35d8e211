#pragma once
// The mail check: every file of the chunk queue is one mail message, sent to
// the mail service with the rule set and the envelope under a serial of its
// own, at most 16 messages in flight and at most 32 MiB unsent. Each verdict
// goes to the reporter, a message that the service changed replaces its file,
// and once the queue is finished and every message is answered the summary
// ends the event loop.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ctl/chunk_consumer.h"
#include "ctl/envelope.h"
#include "ctl/held_tally.h"
#include "ctl/maild_connector.h"
#include "rules.pb.h"

class oc_maild_scan_t : public oc_maild_connector_t::delegate_t, public oc_chunk_consumer_t {
public:
    // A scan installed as the connector's delegate that has pumped once. The
    // references outlive the scan; the rule set and the envelope are copied.
    static std::shared_ptr<oc_maild_scan_t> start(boost::asio::io_context& io, oc_maild_connector_t& connector,
                                                  oc_ncheck_queue_t& queue, oc_reporter_t& reporter,
                                                  const ox::RuleSet& rules, const oc_envelope_t& envelope);
    ~oc_maild_scan_t() override;

    // Throws std::runtime_error "MailD: Unexpected READY" for a serial that is
    // not waiting. A changed message that cannot be written back is that
    // file's write error.
    void on_ready(std::uint32_t serial, const ox::RuleSet& rules, const std::string* data,
                  md::MimeScanReport& report) override;
    // Throws std::runtime_error "MailD: Unexpected alarm" for an unknown serial.
    void on_alarm(std::uint32_t serial, const ox::Error& error) override;
    void on_sent() override { post_pump(); }

private:
    oc_maild_scan_t(boost::asio::io_context& io, oc_maild_connector_t& connector, oc_ncheck_queue_t& queue,
                    oc_reporter_t& reporter, const ox::RuleSet& rules, const oc_envelope_t& envelope);

    struct check_t {
        std::uint32_t serial = 0;
        std::string path;
        std::shared_ptr<const oc_file_place_t> place;
        std::uint32_t size = 0;
        // Counts the message's paths in held_ until it is answered.
        std::shared_ptr<const void> held;
    };

    // Waits while 16 messages are in flight or their paths hold too much, and
    // while more than the chunk queue's bound waits unsent: a slow service
    // must not make the tool hold the whole message.
    bool send(const oc_ncheck_chunk_t& chunk) override;
    void end_failed_file(const oc_ncheck_chunk_t& chunk) override;
    bool idle() const override { return open_checks_.empty() && pending_checks_.empty(); }
    bool full() const { return open_checks_.size() + pending_checks_.size() >= 16 || held_.full(); }
    // Puts the changed message in the file's place; false, with a Warning,
    // when the place holds another file by now, there is none, or a step of
    // the change failed (oc_try_file_change).
    bool write_back(const check_t& check, const std::string& data);

    oc_maild_connector_t& connector_;
    const ox::RuleSet rules_;
    const oc_envelope_t envelope_;
    oc_held_tally_t held_;
    // Messages whose first chunks were sent but not their last, by path.
    std::map<std::string, check_t> open_checks_;
    // Messages sent whole and waiting for their answer, by serial.
    std::map<std::uint32_t, check_t> pending_checks_;
    std::uint32_t next_serial_ = 0;
};
