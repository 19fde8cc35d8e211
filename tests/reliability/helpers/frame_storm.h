#pragma once
// A storm of frames against one socket of the daemon. A pool of connections is
// open at once and the frames go out through them in turn; a frame that ends
// its connection is the last on it, and that connection is then closed, shut
// down for sending, or left open mid-frame for a while. Half-open connections
// (silent ones and ones stopped inside a frame) stay open for the whole storm.

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "storm_connection.h"
#include "storm_frames.h"

class frame_storm_t {
public:
    struct options_t {
        int frames = 10000;
        // Connections that carry frames, open at once.
        int pool = 32;
        // Connections left open mid-frame after their last frame, at most.
        int lingering = 64;
        // Connections held open through the storm.
        int half_open = 100;
        // Time for one frame to go out before the daemon counts as hung: a
        // frame of the largest length takes seconds on a loaded machine.
        std::chrono::milliseconds write_limit {60000};
    };

    struct report_t {
        // Frames written whole, by kind.
        std::array<int, storm_frames_t::kinds> sent {};
        // Frames the daemon cut short by closing (it had ended the connection
        // on an earlier frame or on part of this one).
        int cut = 0;
        int connections = 0;
        // What went wrong: a connect that failed, a write that hung.
        std::vector<std::string> faults;

        int total_sent() const;
        // One line: the frames by kind, the cut ones, the connections.
        std::string summary() const;
    };

    // Sends `frames` to the socket at `path`; `seed` draws how connections end.
    frame_storm_t(std::string path, storm_frames_t& frames, std::uint32_t seed, options_t options);

    // Opens the half-open connections: half of them send nothing, the others
    // part of a frame.
    void open_half_open();
    // Sends the storm's frames and reports them.
    report_t run();
    // Ends every connection still open, the half-open ones among them; some
    // close abruptly, some shut their sending side down first.
    void close_all();

private:
    using connection_ptr = std::unique_ptr<storm_connection_t>;

    void send(connection_ptr& slot, report_t& report);
    void end(connection_ptr connection);
    connection_ptr connect(report_t& report);

    const std::string path_;
    storm_frames_t& frames_;
    std::mt19937 random_;
    const options_t options_;
    std::vector<connection_ptr> pool_;
    std::deque<connection_ptr> lingering_;
    std::vector<connection_ptr> half_open_;
};
