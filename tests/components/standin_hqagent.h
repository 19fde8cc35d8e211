#pragma once
// The stand-in's HQAgent role: the agent of a central protection server that
// accepts every host. It answers the daemon's connect (then reports itself
// accepted and sends the server's trees), disconnect and put-config requests.
// Steps (arguments after ':'):
//   hq-config:PATH   the server's trees, an ox::LexMap in protobuf text format
//                    read from PATH, sent as HQ_CONFIG_NOTIFICATION after each
//                    accepted connect and again after the first put that
//                    follows it (a server answers the host's settings with
//                    its own)
//   hq-refuse:CODE   answer connects with the error CODE (a number)
//   hq-hold:PATH     answer a disconnect only once PATH exists
//   hq-quit          on a connect, exit with status 0 without answering
//   hq-send:PATH     send the trees of PATH as HQ_CONFIG_NOTIFICATION now
//   hq-lost          report an info without any connection mode
//   hq-scan          report a scan that the server started
//   hq-progress:NAME report the download of NAME from the server
//   hq-update-error:CODE  report the server's update as failed with CODE
//   hq-install:SRC=DEST   ask the daemon to place SRC at DEST
// Every request it answers, and the answer to an installation, is written to
// standard error first, as "received TAG fields".

#include <cstdint>
#include <string>

#include <google/protobuf/message.h>

class standin_hqagent_t {
public:
    standin_hqagent_t(int fd, const std::uint32_t& revision) : fd_(fd), revision_(revision) {}

    // Runs the step; false when it is not one of this role's.
    bool run_step(const std::string& name, const std::string& argument);
    // Answers a request of the daemon; false when it is not one of this role's.
    bool handle(const google::protobuf::Message& message);

private:
    void connect(const google::protobuf::Message& message);
    void disconnect();
    void put();
    void send_trees(const std::string& path);
    void send_info(const std::string& server, bool accepted);
    void send_progress(const std::string& file);
    void send_update_error(int code);
    void send_install(const std::string& argument);

    int fd_;
    const std::uint32_t& revision_;
    std::string config_path_;
    std::string hold_path_;
    int refusal_ = 0;
    bool quit_on_connect_ = false;
    bool answer_put_ = false;
};
