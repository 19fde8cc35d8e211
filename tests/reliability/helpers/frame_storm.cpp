/*
 * Drives a frame storm against one socket path. run sends up to `frames` frames, round-robin over
 * the pool slots, and opens a slot's connection lazily through connect. send writes one drawn
 * frame and tallies it by kind, or as cut. A hung write is recorded as a fault, and run stops at
 * the first fault. A connection whose frame lets it go on stays in its slot; any other goes to
 * end, which keeps it lingering, half-closes it or closes it, drawn from the seeded generator.
 * close_all gathers the pool, half-open and lingering connections, and they are all destroyed when
 * it returns.
 */
#include "frame_storm.h"

#include <numeric>
#include <stdexcept>
#include <utility>

// Counts only frames written whole, of every kind; cut frames and faults are not included.
int frame_storm_t::report_t::total_sent() const
{
    return std::accumulate(sent.begin(), sent.end(), 0);
}

std::string frame_storm_t::report_t::summary() const
{
    std::string text;
    for (int kind = 0; kind < storm_frames_t::kinds; ++kind)
        text += std::string(storm_frames_t::name(static_cast<storm_frames_t::kind_t>(kind))) + " " +
                std::to_string(sent[kind]) + ", ";
    return text + "cut short " + std::to_string(cut) + ", connections " + std::to_string(connections);
}

frame_storm_t::frame_storm_t(std::string path, storm_frames_t& frames, std::uint32_t seed, options_t options)
    : path_(std::move(path)), frames_(frames), random_(seed), options_(options), pool_(options.pool)
{
}

void frame_storm_t::open_half_open()
{
    for (int i = 0; i < options_.half_open; ++i) {
        auto connection = std::make_unique<storm_connection_t>(path_);
        // Odd indices send part of a frame, so with half_open 100 that is 50 silent connections
        // and 50 stopped mid-frame.
        if (i % 2)
            connection->write(frames_.make(storm_frames_t::kind_t::truncated).bytes, options_.write_limit);
        half_open_.push_back(std::move(connection));
    }
}

frame_storm_t::report_t frame_storm_t::run()
{
    report_t report;
    // Frame i goes to slot i % pool size, so with pool 32 frame 33 goes to slot 1.
    for (int i = 0; i < options_.frames && report.faults.empty(); ++i)
        send(pool_[i % pool_.size()], report);
    return report;
}

void frame_storm_t::close_all()
{
    std::vector<connection_ptr> all;
    for (auto* group : {&pool_, &half_open_})
        for (connection_ptr& connection : *group)
            all.push_back(std::move(connection));
    for (connection_ptr& connection : lingering_)
        all.push_back(std::move(connection));
    lingering_.clear();
    // Every second entry half-closes first; null entries are skipped (slots never connected or
    // already ended). All connections close as `all` is destroyed at return.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] && i % 2)
            all[i]->shutdown_sending();
}

void frame_storm_t::send(connection_ptr& slot, report_t& report)
{
    // An empty slot connects first; if that fails, the fault is already in the report and the slot
    // stays empty.
    if (!slot && !(slot = connect(report)))
        return;
    const storm_frames_t::frame_t frame = frames_.next();
    switch (slot->write(frame.bytes, options_.write_limit)) {
    case storm_connection_t::written_t::whole:
        ++report.sent[static_cast<int>(frame.kind)];
        // A connection is kept only when its frame is marked may_continue and drain finds the
        // daemon still open. Otherwise, and after a cut or a hung frame, it falls through to end.
        if (frame.may_continue && slot->drain())
            return;
        break;
    case storm_connection_t::written_t::peer_closed:
        ++report.cut;
        break;
    case storm_connection_t::written_t::timed_out:
        report.faults.push_back(std::string("a frame (") + storm_frames_t::name(frame.kind) + ", " +
                                std::to_string(frame.bytes.size()) + " bytes) did not go out in " +
                                std::to_string(options_.write_limit.count()) + " ms");
        break;
    }
    end(std::move(slot));
}

void frame_storm_t::end(connection_ptr connection)
{
    // Draws 0 to 3 evenly: a quarter linger, a quarter half-close, and half close at once.
    switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
    case 0:
        lingering_.push_back(std::move(connection));
        // Closes the oldest lingering connection to keep at most `lingering`; with 64, the 65th
        // push drops the first.
        if (lingering_.size() > static_cast<std::size_t>(options_.lingering))
            lingering_.pop_front();
        break;
    case 1:
        connection->shutdown_sending();
        break;
    default:
        // Destroyed here: closed, with any unread answer still queued.
        break;
    }
}

frame_storm_t::connection_ptr frame_storm_t::connect(report_t& report)
{
    try {
        // Counted before the attempt, so failed connects are included in connections too.
        ++report.connections;
        return std::make_unique<storm_connection_t>(path_);
    } catch (const std::exception& error) {
        report.faults.push_back(error.what());
        return nullptr;
    }
}
