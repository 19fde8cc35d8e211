#pragma once
// orvex-ctl quarantine: lists the file checker's quarantine, or deletes,
// restores or cures one entry or all of them, one entry at a time.

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/program_options/options_description.hpp>

#include "ctl/fcheck_quarantine.h"
#include "ctl/peer_link.h"
#include "ctl/public_connector.h"

class oc_vadodor_task_t;

class oc_quarantine_cmd_t {
public:
    oc_quarantine_cmd_t();
    ~oc_quarantine_cmd_t();

    // The whole command; returns for status 0, throws the bare
    // EC_UNEXPECTED_ERROR when any entry failed, and throws every other failure.
    void run(int argc, char* const* argv);

private:
    // An entry as quarantine operations name it.
    struct qentry_ref_t {
        std::string chunk_id;
        std::string entry_id;
    };
    using entry_list_t = oc_fcheck_quarantine_t::entry_list_t;

    boost::program_options::options_description quarantine_options();
    // Throws std::logic_error for options that do not go together and for a
    // restore of every entry into a target that is no directory.
    void check_options() const;
    void start(oc_local_socket_t&& socket);
    void get_fcheck_callback(const std::string& socket_path);
    void do_list();
    void do_delete();
    void do_restore();
    void do_cure();
    // Collects every entry as `collect` decides, then works the queue off.
    void perform_on_all_qents(std::function<void(const ox::QEntry&)> collect);
    // Collects the entries that match `wanted` (the first of each list when
    // `first_only`); reports the id as not found when nothing was collected.
    void perform_on_qent(const qentry_ref_t& wanted, bool first_only, std::function<void(const ox::QEntry&)> collect);
    void next_qentry();
    void report_qentry_result(const qentry_ref_t& entry, const std::exception_ptr& error);
    // Reports the front entry's result, drops it and goes on with the next.
    void complete_front(const std::exception_ptr& error);
    void append_or_report_cured(const ox::QEntry& entry);
    // The target path, or within a target directory the entry's own file name;
    // throws std::runtime_error for a name that would leave the directory.
    std::string restore_path_for(const ox::QEntry& entry) const;

    // Reads "<entry_id>@<chunk_id>"; without "@" logs "Invalid quarantine
    // object ID format" and throws the bare EC_UNEXPECTED_ERROR.
    static qentry_ref_t parse_qentry_id(const std::string& text);
    static qentry_ref_t ref_of(const ox::QEntry& entry);

    bool autonomous_ = false;
    std::string delete_id_;
    std::string restore_id_;
    std::string cure_id_;
    std::string target_path_;
    bool debug_ = false;
    boost::asio::io_context io_;
    std::shared_ptr<oc_public_connector_t> daemon_;
    std::shared_ptr<oc_fcheck_quarantine_t> quarantine_;
    std::deque<qentry_ref_t> pending_entries_;
    std::deque<std::string> restore_paths_;
    std::function<void()> entry_operation_;
    std::size_t failure_count_ = 0;
    // The private daemon in autonomous mode; it stops when the command ends.
    std::shared_ptr<oc_vadodor_task_t> task_;
};
