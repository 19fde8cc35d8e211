#pragma once
// The statistics display: a full-screen terminal view of the statistics that
// the daemon publishes, drawn with curses, until the user presses q.

#include <boost/asio/io_context.hpp>

struct screen;

namespace ox {
class NCheckAppStat;
class RootAppStat;
}

class oc_display_t {
public:
    // The screen stays in its terminal mode until the display is destroyed.
    virtual ~oc_display_t() = 0;

    // Called once by the command after construction.
    virtual void start() = 0;
    // Statistics of a kind the display does not show throw the bare
    // ox::ErrorCode EC_NOT_IMPLEMENTED.
    virtual void show_ncheck_stat(const ox::NCheckAppStat& stat);
    virtual void show_root_stat(const ox::RootAppStat& stat);

    // Reads one key without waiting and returns it (ERR for none); the sort
    // keys set the sort order, q and Q throw the bare ox::ErrorCode EC_CANCELED.
    virtual int handle_key();

protected:
    // Initialises the terminal. Throws std::runtime_error "Failed to initialize display".
    explicit oc_display_t(boost::asio::io_context& io);

    // 0 to 13: by bytes scanned, received, sent, cache hits, errors, files,
    // name; even ascending and odd descending.
    int sort_key() const { return sort_key_; }

    boost::asio::io_context& io_;
    int sort_key_ = 12;

private:
    struct screen* screen_;
};
