/*
 * Plays the HQAgent side of the daemon's connection on fd_: run_step applies the steps of a test,
 * and handle answers the daemon's requests. Some steps only set options (config path, refusal
 * code, hold path, quit on connect) that shape later answers, while others send a notification at
 * once. An accepted connect with a config path sets answer_put_, which the next put clears, so the
 * trees go out one more time. revision_ is a reference, so each info reports the revision current
 * when it is sent.
 */
#include "standin_hqagent.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <google/protobuf/text_format.h>

#include "hqagent_appinfo.pb.h"
#include "lexmap.pb.h"
#include "standin_frame.h"
#include "vadodor_hqagent_ipc.pb.h"

namespace {

using in = ox::Vadodor2HQAgentMessage;
using out = ox::HQAgent2VadodorMessage;

out message(out::MessageTag tag)
{
    out reply;
    reply.set_tag(tag);
    return reply;
}

void say(const std::string& text)
{
    std::string line = text + "\n";
    // A failed write to standard error ends the process with status 125.
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0)
        std::exit(125);
}

bool exists(const std::string& path)
{
    // Tests only that the path exists, not whether it can be read.
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

bool standin_hqagent_t::run_step(const std::string& name, const std::string& argument)
{
    // Numeric arguments go through std::stoi, which throws on text that does not start with a
    // number.
    if (name == "hq-config")
        config_path_ = argument;
    else if (name == "hq-refuse")
        refusal_ = std::stoi(argument);
    else if (name == "hq-hold")
        hold_path_ = argument;
    else if (name == "hq-quit")
        quit_on_connect_ = true;
    else if (name == "hq-send")
        send_trees(argument);
    else if (name == "hq-lost")
        send_info("", false);
    else if (name == "hq-scan")
        write_frame(fd_, message(out::HQSCAN_NOTIFICATION));
    else if (name == "hq-progress")
        send_progress(argument);
    else if (name == "hq-update-error")
        send_update_error(std::stoi(argument));
    else if (name == "hq-install")
        send_install(argument);
    else
        return false;
    return true;
}

bool standin_hqagent_t::handle(const google::protobuf::Message& received)
{
    // The cast is unchecked: the caller must pass a Vadodor2HQAgentMessage.
    const auto& request = static_cast<const in&>(received);
    if (request.tag() != in::CONNECT_TO_HQ_REQUEST && request.tag() != in::DISCONNECT_FROM_HQ_REQUEST
        && request.tag() != in::PUT_HQ_CONFIG_REQUEST && request.tag() != in::INSTALL_UPDATES_RESPONSE)
        return false;
    // The copy has its tag cleared so that the fields printed after the tag name do not repeat it.
    say("received " + in::MessageTag_Name(request.tag()) + " " + [&] {
        in copy = request;
        copy.clear_tag();
        return copy.ShortDebugString();
    }());
    // An installation response is only logged; it gets no answer.
    if (request.tag() == in::INSTALL_UPDATES_RESPONSE)
        return true;
    if (request.tag() == in::CONNECT_TO_HQ_REQUEST)
        connect(request);
    else if (request.tag() == in::DISCONNECT_FROM_HQ_REQUEST)
        disconnect();
    else
        put();
    return true;
}

void standin_hqagent_t::connect(const google::protobuf::Message& received)
{
    const auto& request = static_cast<const in&>(received);
    // Exiting before any reply makes the daemon see the connection drop with no response.
    if (quit_on_connect_)
        std::exit(0);
    out reply = message(out::CONNECT_TO_HQ_RESPONSE);
    // A refused connect gets the error alone: no info and no trees follow.
    if (refusal_ != 0) {
        reply.mutable_error()->set_code(static_cast<ox::ErrorCode>(refusal_));
        return write_frame(fd_, reply);
    }
    write_frame(fd_, reply);
    // The server that the daemon named comes back as the one that accepted it.
    send_info(request.hq_data().server(), true);
    if (!config_path_.empty())
        send_trees(config_path_);
    answer_put_ = !config_path_.empty();
}

void standin_hqagent_t::put()
{
    write_frame(fd_, message(out::PUT_HQ_CONFIG_RESPONSE));
    // std::exchange reads the flag and clears it, so only the first put after an accepted connect
    // resends the trees; later puts get the bare response.
    if (std::exchange(answer_put_, false))
        send_trees(config_path_);
}

void standin_hqagent_t::disconnect()
{
    // Polls every 10 ms with no time limit, blocking this thread, so the response leaves only
    // after the test creates the file.
    while (!hold_path_.empty() && !exists(hold_path_))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    write_frame(fd_, message(out::DISCONNECT_FROM_HQ_RESPONSE));
}

void standin_hqagent_t::send_trees(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    out notification = message(out::HQ_CONFIG_NOTIFICATION);
    // A missing file or text that does not parse as a LexMap ends the process with status 60.
    if (!file || !google::protobuf::TextFormat::ParseFromString(text.str(), notification.mutable_lexmap()))
        std::exit(60);
    write_frame(fd_, notification);
}

void standin_hqagent_t::send_info(const std::string& server, bool accepted)
{
    out notification = message(out::MY_INFO_NOTIFICATION);
    notification.set_config_revision(revision_);
    ox::HQAgentAppInfo* info = notification.mutable_info();
    if (accepted)
        info->set_accepted_by_server(server);
    write_frame(fd_, notification);
}

void standin_hqagent_t::send_progress(const std::string& file)
{
    out notification = message(out::UPDATE_PROGRESS_NOTIFICATION);
    ox::UpdateDownloadProgress& progress = *notification.mutable_progress();
    // Fixed numbers: one file of 100 bytes, none of it processed yet.
    progress.set_files_to_process(1);
    progress.set_files_processed(0);
    progress.set_bytes_to_process(100);
    progress.set_bytes_processed(0);
    progress.set_current_file(file);
    write_frame(fd_, notification);
}

void standin_hqagent_t::send_update_error(int code)
{
    out notification = message(out::UPDATE_ERROR_NOTIFICATION);
    notification.mutable_error()->set_code(static_cast<ox::ErrorCode>(code));
    write_frame(fd_, notification);
}

void standin_hqagent_t::send_install(const std::string& argument)
{
    // Splits at the first '=': "a=b=c" gives source "a" and destination "b=c"; without '=',
    // substr(0, npos) keeps the whole argument as the source and the destination is empty.
    const auto equals = argument.find('=');
    out request = message(out::INSTALL_UPDATES_REQUEST);
    ox::InstallItem* item = request.mutable_install()->add_to_place();
    item->set_source(argument.substr(0, equals));
    item->set_destination(equals == std::string::npos ? "" : argument.substr(equals + 1));
    write_frame(fd_, request);
}
