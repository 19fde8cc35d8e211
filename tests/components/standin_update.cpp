/*
 * Plays the Update side of one update attempt over a framed protobuf channel on fd_. run_step
 * dispatches each scripted step. The context step reads the daemon's configuration into config_.
 * The place, source, remove and uptodate steps only add to request_. install sends what was
 * gathered, clears request_ and blocks for the daemon's response. place needs context to run
 * first, because its file goes under config_.update_dir(), which only the context step sets.
 */
#include "standin_update.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "standin_frame.h"
#include "vadodor_update_ipc.pb.h"

namespace {

// "A=B" split at the first '='.
std::pair<std::string, std::string> pair_of(const std::string& argument)
{
    // Without '=' the whole argument is the key and the value is empty. Only the first '=' splits,
    // so "a=b=c" gives {"a", "b=c"}.
    const auto equals = argument.find('=');
    return {argument.substr(0, equals), equals == std::string::npos ? "" : argument.substr(equals + 1)};
}

} // namespace

bool standin_update_t::run_step(const std::string& name, const std::string& argument)
{
    if (name == "context") {
        wait_context();
    } else if (name == "check" || name == "download") {
        progress(name.c_str(), argument);
    } else if (name == "place") {
        const auto [destination, text] = pair_of(argument);
        std::filesystem::create_directories(config_.update_dir());
        // The pid plus the running prepared_ counter gives each placed file its own name across
        // steps and across processes. For example, the third place of pid 4321 writes
        // "4321-2.new".
        const std::string source = config_.update_dir() + "/" + std::to_string(::getpid()) + "-" +
                                   std::to_string(prepared_++) + ".new";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before install sends its path.
        std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
        ox::InstallItem* item = request_.add_to_place();
        item->set_source(source);
        item->set_destination(destination);
    } else if (name == "source") {
        const auto [source, destination] = pair_of(argument);
        ox::InstallItem* item = request_.add_to_place();
        item->set_source(source);
        item->set_destination(destination);
    } else if (name == "remove") {
        request_.add_to_remove(argument);
    } else if (name == "uptodate") {
        request_.add_up_to_date(argument);
    } else if (name == "install") {
        install();
    } else {
        return false;
    }
    return true;
}

void standin_update_t::wait_context()
{
    ox::Vadodor2UpdateMessage message;
    // A failed read, or any first message other than USE_CONTEXT, ends the process with code 12,
    // so the test sees the broken protocol as an exit status.
    if (!read_frame(fd_, message) || message.tag() != ox::Vadodor2UpdateMessage::USE_CONTEXT)
        std::exit(12);
    config_ = message.config();
}

void standin_update_t::progress(const char* kind, const std::string& name)
{
    ox::Update2VadodorMessage message;
    message.set_tag(ox::Update2VadodorMessage::MY_PROGRESS_NOTIFICATION);
    if (std::string(kind) == "check") {
        message.mutable_check()->set_bytes_to_check(100);
        message.mutable_check()->set_bytes_checked(50);
    } else {
        ox::UpdateDownloadProgress& download = *message.mutable_download();
        download.set_files_to_process(1);
        download.set_files_processed(0);
        download.set_bytes_to_process(100);
        download.set_bytes_processed(0);
        download.set_current_file(name);
    }
    write_frame(fd_, message);
}

void standin_update_t::install()
{
    ox::Update2VadodorMessage message;
    message.set_tag(ox::Update2VadodorMessage::INSTALL_UPDATES_REQUEST);
    *message.mutable_install() = request_;
    write_frame(fd_, message);
    // Cleared right after sending, so a later install carries only what was asked after this one.
    request_.Clear();
    ox::Vadodor2UpdateMessage answer;
    // Any reply other than INSTALL_UPDATES_RESPONSE also exits with 12.
    if (!read_frame(fd_, answer) || answer.tag() != ox::Vadodor2UpdateMessage::INSTALL_UPDATES_RESPONSE)
        std::exit(12);
    // An error reply prints its numeric code in place of OK.
    std::cerr << "install: " << (answer.has_error() ? std::to_string(answer.error().code()) : std::string("OK"))
              << std::endl;
}
