#pragma once
// A command run on a terminal of its own: a private tmux server in a
// temporary directory, one window of the given size; keys are typed with
// send-keys and the screen is read with capture-pane.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class tmux_session_t {
public:
    // Runs `command` (a shell command line) in a window of `columns` x `rows`;
    // its exit status goes to a file that status() reads.
    tmux_session_t(const std::string& dir, const std::string& command, int columns, int rows)
        : socket_(dir + "/tmux"), status_(dir + "/status")
    {
        std::remove(status_.c_str());
        tmux("new-session -d -s s -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
             quote(command + "; echo $? > " + status_));
    }

    ~tmux_session_t() { tmux("kill-server"); }

    // The screen's text, one line per row.
    std::string screen() const { return tmux_output("capture-pane -p -t s"); }
    void keys(const std::string& keys) const { tmux("send-keys -t s " + quote(keys)); }
    // The command's exit status; "" while it runs.
    std::string status() const
    {
        std::ifstream in(status_);
        std::string text;
        std::getline(in, text);
        return text;
    }

private:
    static std::string quote(const std::string& text)
    {
        std::string quoted = "'";
        for (char c : text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    void tmux(const std::string& arguments) const
    {
        std::string command = "tmux -S " + socket_ + " " + arguments + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 && arguments != "kill-server")
            throw std::runtime_error("tmux failed: " + arguments);
    }

    std::string tmux_output(const std::string& arguments) const
    {
        std::string command = "tmux -S " + socket_ + " " + arguments;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::ostringstream text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.write(buffer, static_cast<std::streamsize>(n));
        ::pclose(pipe);
        return text.str();
    }

    std::string socket_;
    std::string status_;
};
