// The stand-in component. Its role is its file name (an application's text,
// "ScanEngine"); its behaviour is the script in ORVEX_STANDIN, steps separated
// by ';':
//   say:TEXT      write TEXT and a line feed to standard error
//   raw:TEXT      write TEXT without a line feed
//   flood:N       write N bytes without a line feed
//   info          send MY_INFO_NOTIFICATION (revision 1) to the daemon
//   ignore-term   ignore SIGTERM
//   hup-exit      exit with status 0 on SIGHUP
//   exit:N        exit with status N
//   signal:N      die by signal N
//   sleep:MS      sleep MS milliseconds
// After the last step it waits until the daemon closes the IPC link and exits 0;
// as FileCheck it serves the daemon's socket requests and the clients meanwhile.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <boost/filesystem/path.hpp>

#include "common/enum_lex.h"
#include "standin_fcheck.h"
#include "standin_record.h"
#include "vadodor/tasks/component_pairs.h"

namespace {

void write_stderr(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written <= 0)
            std::exit(125);
        done += static_cast<std::size_t>(written);
    }
}

void send_info(int fd, ox::Application app)
{
    const google::protobuf::Message* pair = cf_component_pair(app);
    std::unique_ptr<google::protobuf::Message> message(pair->New());
    const auto* descriptor = message->GetDescriptor();
    const auto* reflection = message->GetReflection();
    const auto* tag = descriptor->FindFieldByName("tag");
    reflection->SetEnum(message.get(), tag, tag->enum_type()->FindValueByName("MY_INFO_NOTIFICATION"));
    reflection->SetUInt32(message.get(), descriptor->FindFieldByName("config_revision"), 1);
    if (const auto* info = descriptor->FindFieldByName("info"))
        standin_fill_required(*reflection->MutableMessage(message.get(), info));
    std::string frame(4, '\0');
    auto length = static_cast<std::uint32_t>(message->ByteSizeLong());
    std::memcpy(frame.data(), &length, 4);
    frame += message->SerializeAsString();
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
        std::exit(125);
}

void run_step(const std::string& step, int fd, ox::Application app)
{
    std::string name = step.substr(0, step.find(':'));
    std::string argument = step.find(':') == std::string::npos ? "" : step.substr(step.find(':') + 1);
    if (name == "say")
        write_stderr(argument + "\n");
    else if (name == "raw")
        write_stderr(argument);
    else if (name == "flood")
        write_stderr(std::string(std::stoul(argument), 'x'));
    else if (name == "info")
        send_info(fd, app);
    else if (name == "ignore-term")
        ::signal(SIGTERM, SIG_IGN);
    else if (name == "hup-exit")
        ::signal(SIGHUP, [](int) { ::_exit(0); });
    else if (name == "exit")
        std::exit(std::stoi(argument));
    else if (name == "signal") {
        ::signal(std::stoi(argument), SIG_DFL);
        ::raise(std::stoi(argument));
    } else if (name == "sleep")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argument)));
    else if (!name.empty())
        std::exit(60);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 1)
        return 60;
    std::string role = boost::filesystem::path(argv[0]).filename().string();
    const auto* value = cf_enum_find_lex(*ox::Application_descriptor(), role);
    if (!value || !cf_component_pair(static_cast<ox::Application>(value->number()))) {
        std::cerr << "unknown role " << role << std::endl;
        return 60;
    }
    auto app = static_cast<ox::Application>(value->number());
    const char* monitor = std::getenv("COM_ORVEX_MONITOR");
    int fd = monitor ? std::atoi(monitor) : -1;

    const char* script = std::getenv("ORVEX_STANDIN");
    std::istringstream steps(script ? script : "");
    for (std::string step; std::getline(steps, step, ';');)
        run_step(step, fd, app);

    if (app == ox::APP_FILE_CHECK) {
        standin_file_checker(fd);
        return 0;
    }
    for (;;) {
        char byte;
        ssize_t got = ::read(fd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR))
            return 0;
    }
}
