#pragma once
// The stand-in's Update role: one update attempt as the script spells it.
// Steps (arguments after ':'):
//   context          wait for the daemon's USE_CONTEXT (the first message)
//   check            report progress: checking, half done
//   download:NAME    report progress: downloading NAME
//   place:DEST=TEXT  prepare a file holding TEXT in the component's own
//                    directory (the context's update_dir) to go to DEST
//   source:SRC=DEST  ask to place SRC, wherever it is, at DEST
//   remove:PATH      ask to remove PATH
//   uptodate:PATH    report PATH as up to date
//   install          send what was asked so far and wait for the answer;
//                    "install: OK" or "install: <code>" goes to standard error

#include <string>

#include "install.pb.h"
#include "update_config.pb.h"

class standin_update_t {
public:
    explicit standin_update_t(int fd) : fd_(fd) {}

    // Runs the step; false when it is not one of this role's.
    bool run_step(const std::string& name, const std::string& argument);

private:
    void wait_context();
    void progress(const char* kind, const std::string& name);
    void install();

    int fd_;
    ox::UpdateConfig config_;
    ox::InstallRequest request_;
    int prepared_ = 0;
};
