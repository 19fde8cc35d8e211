/*
 * Collects the network checker's statistics between drawings and draws them once a second.
 * show_ncheck_stat merges each notification into three lists, adding counters to an existing
 * client (same origin and PID) or peer (same endpoint). handle_timer splits the screen among
 * clients, outgoing peers and incoming peers, then sorts, cuts and empties each list. start must
 * be called to arm the first timer, and the display must be owned through create's shared_ptr
 * because each pending wait holds one.
 */
#include "ctl/display_ncheck.h"

#include <curses.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include <boost/system/system_error.hpp>

#include "common/enum_lex.h"
#include "common/name_escape.h"
#include "ctl/humanize.h"

namespace {

std::uint64_t counter(const ox::NCheckScanStat& scan, int key)
{
    // key / 2 picks the counter: 0 bytes scanned, 1 received, 2 sent; the default serves keys 10
    // and 11, files. Keys 6 to 9 never get here.
    switch (key / 2) {
        case 0: return scan.scanned_bytes();
        case 1: return scan.bytes_received();
        case 2: return scan.bytes_sent();
        default: return scan.scanned_files();
    }
}

// Keys 0 to 5 and 10, 11 order by a counter; 6 to 9 keep the order.
bool counter_less(const ox::NCheckScanStat& a, const ox::NCheckScanStat& b, int key)
{
    if (key >= 6 && key <= 9)
        return false;
    // Odd keys swap the operands for descending order.
    return key % 2 ? counter(b, key) < counter(a, key) : counter(a, key) < counter(b, key);
}

bool client_less(const ox::NCheckClientStat& a, const ox::NCheckClientStat& b, int key)
{
    // Keys 12 and 13 order clients by the origin's enum value, then by PID.
    if (key < 12)
        return counter_less(a.scan(), b.scan(), key);
    auto identity = [](const ox::NCheckClientStat& client) { return std::pair(int(client.origin()), client.origin_pid()); };
    return key == 12 ? identity(a) < identity(b) : identity(b) < identity(a);
}

// By name, peers run the other way round than clients.
bool peer_less(const ox::NCheckPeerStat& a, const ox::NCheckPeerStat& b, int key)
{
    if (key < 12)
        return counter_less(a.scan(), b.scan(), key);
    return key == 12 ? b.endpoint() < a.endpoint() : a.endpoint() < b.endpoint();
}

void accumulate(ox::NCheckScanStat& sum, const ox::NCheckScanStat& more)
{
    // The counters are added; MergeFrom appends the other entry's error entries, whose counts
    // draw_counters later sums.
    sum.set_scanned_files(sum.scanned_files() + more.scanned_files());
    sum.set_scanned_bytes(sum.scanned_bytes() + more.scanned_bytes());
    sum.set_bytes_received(sum.bytes_received() + more.bytes_received());
    sum.set_bytes_sent(sum.bytes_sent() + more.bytes_sent());
    sum.mutable_error()->MergeFrom(more.error());
}

// Adds `entry` to the entry of the same identity in `list`, or inserts it;
// the list stays ordered by name.
template <typename Entry, typename Same, typename Less>
void merge(std::vector<Entry>& list, const Entry& entry, Same same, Less less)
{
    // A linear search by identity over what arrived since the last drawing.
    auto found = std::find_if(list.begin(), list.end(), [&](const Entry& known) { return same(known, entry); });
    if (found != list.end())
        return accumulate(*found->mutable_scan(), entry.scan());
    // A new entry is appended and the list is sorted again with key 12.
    list.push_back(entry);
    std::stable_sort(list.begin(), list.end(), [&](const Entry& a, const Entry& b) { return less(a, b, 12); });
}

template <typename Entry, typename Less> void sort_and_cut(std::vector<Entry>& list, int key, std::size_t limit, Less less)
{
    // merge keeps the list in name order, so stable_sort leaves entries with equal values in that
    // order.
    std::stable_sort(list.begin(), list.end(), [&](const Entry& a, const Entry& b) { return less(a, b, key); });
    if (list.size() > limit)
        list.resize(limit);
}

std::size_t rows_left(int rows)
{
    // A negative share of rows becomes 0, so no entries are drawn rather than a huge size_t.
    return rows > 0 ? static_cast<std::size_t>(rows) : 0;
}

} // namespace

std::shared_ptr<oc_display_ncheck_t> oc_display_ncheck_t::create(boost::asio::io_context& io)
{
    return std::shared_ptr<oc_display_ncheck_t>(new oc_display_ncheck_t(io));
}

oc_display_ncheck_t::oc_display_ncheck_t(boost::asio::io_context& io) : oc_display_t(io), timer_(io)
{
    // Starts sorted by files, descending.
    sort_key_ = 11;
}

void oc_display_ncheck_t::start()
{
    arm_timer();
}

void oc_display_ncheck_t::show_ncheck_stat(const ox::NCheckAppStat& stat)
{
    auto same_client = [](const ox::NCheckClientStat& a, const ox::NCheckClientStat& b) {
        return a.origin() == b.origin() && a.origin_pid() == b.origin_pid();
    };
    auto same_peer = [](const ox::NCheckPeerStat& a, const ox::NCheckPeerStat& b) { return a.endpoint() == b.endpoint(); };
    for (const auto& client : stat.client())
        merge(clients_, client, same_client, client_less);
    for (const auto& peer : stat.peer_out())
        merge(peers_out_, peer, same_peer, peer_less);
    for (const auto& peer : stat.peer_in())
        merge(peers_in_, peer, same_peer, peer_less);
}

void oc_display_ncheck_t::arm_timer()
{
    boost::system::error_code error;
    timer_.expires_from_now(std::chrono::seconds(1), error);
    if (error)
        throw boost::system::system_error(error, "expires_from_now");
    // The handler's shared_ptr keeps the display alive while a wait is pending.
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) { self->handle_timer(error); });
}

void oc_display_ncheck_t::handle_timer(const boost::system::error_code& error)
{
    // A cancelled wait ends the cycle without drawing or rearming.
    if (error == boost::asio::error::operation_aborted)
        return;
    if (error)
        throw boost::system::system_error(error, "timer");
    handle_key();
    // Read on every tick, so a resized terminal is used at the next drawing.
    screen_rows_ = getmaxy(stdscr);
    screen_columns_ = getmaxx(stdscr);
    clear();
    current_row_ = 1;
    mvprintw(0, 29, "%s", "Local clients:");
    // Clients get a third of the rows below their heading; 24 rows, for example, allow up to 8
    // clients.
    draw_clients(rows_left(screen_rows_ / 3));
    current_row_ += 1;
    mvprintw(current_row_++, 29, "%s", "Peers to remote sites:");
    // Outgoing peers get half of the rows that remain, and incoming peers get the rest.
    draw_peers(peers_out_, rows_left((screen_rows_ - current_row_) / 2));
    current_row_ += 1;
    mvprintw(current_row_++, 29, "%s", "Peers from remote sites:");
    draw_peers(peers_in_, rows_left(screen_rows_ - current_row_));
    curs_set(0);
    refresh();
    // Rearmed only after drawing, so a tick that throws ends the cycle.
    arm_timer();
}

void oc_display_ncheck_t::draw_clients(std::size_t limit)
{
    sort_and_cut(clients_, sort_key(), limit, client_less);
    mvprintw(current_row_++, 0, "%s", "Application   PID      Files   Bytes     In    Out Errors");
    for (const ox::NCheckClientStat& client : clients_) {
        mvprintw(current_row_, 0, "%s", cf_enum_lex(client.origin()).c_str());
        mvprintw(current_row_, 11, "%6s", std::to_string(client.origin_pid()).c_str());
        draw_counters(client.scan());
        ++current_row_;
    }
    // Emptying the list makes the next drawing show only what arrived after this one.
    clients_.clear();
}

void oc_display_ncheck_t::draw_peers(std::vector<ox::NCheckPeerStat>& peers, std::size_t limit)
{
    sort_and_cut(peers, sort_key(), limit, peer_less);
    mvprintw(current_row_++, 0, "%s", "Endpoint               Files   Bytes     In    Out Errors");
    for (const ox::NCheckPeerStat& peer : peers) {
        // Endpoints are escaped before being shown as text.
        mvprintw(current_row_, 0, "%s", cf_escape_name(peer.endpoint()).c_str());
        draw_counters(peer.scan());
        ++current_row_;
    }
    peers.clear();
}

void oc_display_ncheck_t::draw_counters(const ox::NCheckScanStat& scan)
{
    // Errors are summed over all entries of the error list.
    std::uint64_t errors = 0;
    for (const ox::NCheckScanError& error : scan.error())
        errors += error.count();
    mvprintw(current_row_, 22, "%6s", oc_humanize(double(scan.scanned_files())).c_str());
    mvprintw(current_row_, 30, "%6s", oc_humanize_1024(double(scan.scanned_bytes())).c_str());
    mvprintw(current_row_, 37, "%6s", oc_humanize_1024(double(scan.bytes_received())).c_str());
    mvprintw(current_row_, 44, "%6s", oc_humanize_1024(double(scan.bytes_sent())).c_str());
    mvprintw(current_row_, 51, "%6s", oc_humanize_1024(double(errors)).c_str());
}
