/*
 * Draws one row per scanning origin from each RootAppStat, with no timer of its own.
 * show_root_stat reads a key first, copies the load averages and sorts them by the current sort
 * key. It then draws as many as fit below the heading.
 */
#include "ctl/display_generic.h"

#include <curses.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/enum_lex.h"
#include "ctl/humanize.h"
#include "root_appstat.pb.h"

namespace {

double sort_value(const ox::ScanLoadAverage& load, int key)
{
    // key / 2 picks the value: 3 cache hits, 4 errors, 5 files; anything else, which here means 12
    // and 13, uses the origin's enum value.
    switch (key / 2) {
        case 3: return load.cache_hit_files().av_1min();
        case 4: return load.errors().av_1min();
        case 5: return load.files_scanned().av_1min();
        default: return load.origin();
    }
}

// Keys 0 to 5 sort the RedIdovo display only: here they keep the order received.
bool oc_load_less(const ox::ScanLoadAverage& a, const ox::ScanLoadAverage& b, int key)
{
    if (key < 6)
        return false;
    // Odd keys swap the operands, which gives descending order.
    return key % 2 ? sort_value(b, key) < sort_value(a, key) : sort_value(a, key) < sort_value(b, key);
}

double cache_share(const ox::ScanLoadAverage& load)
{
    double cached = load.cache_hit_files().av_1min();
    double files = load.files_scanned().av_1min();
    // The share of cache hits among all files: 30 hits and 70 scanned give 30.0; when either count
    // is 0 the share shows 0.
    return cached == 0 || files == 0 ? 0 : 100 * cached / (cached + files);
}

void draw_row(int row, const ox::ScanLoadAverage& load)
{
    // Names are cut to 12 characters so they stay within their column.
    mvprintw(row, 0, "%s", cf_enum_lex(load.origin()).substr(0, 12).c_str());
    mvprintw(row, 18, "%6s,", oc_humanize(load.files_scanned().av_1min()).c_str());
    mvprintw(row, 26, "%6s,", oc_humanize(load.files_scanned().av_5min()).c_str());
    mvprintw(row, 34, "%6s", oc_humanize(load.files_scanned().av_15min()).c_str());
    mvprintw(row, 43, "%6.1f%%", cache_share(load));
    mvprintw(row, 54, "%6s", oc_humanize(load.errors().av_1min()).c_str());
}

} // namespace

std::shared_ptr<oc_display_generic_t> oc_display_generic_t::create(boost::asio::io_context& io)
{
    return std::shared_ptr<oc_display_generic_t>(new oc_display_generic_t(io));
}

void oc_display_generic_t::start()
{
    clear();
    mvprintw(0, 0, "%s", "Name          PID           Load Average  Cache Errors");
}

void oc_display_generic_t::show_root_stat(const ox::RootAppStat& stat)
{
    // Reading the key first lets a sort key pressed since the last drawing apply to this one, and
    // lets q end the display.
    handle_key();
    clear();
    mvprintw(0, 0, "%s", "Name               Load Average              Cache    Errors");
    std::vector<ox::ScanLoadAverage> loads(stat.scan_load_average().begin(), stat.scan_load_average().end());
    // Row 0 holds the heading, so a 24-row screen shows at most 23 origins, and a screen without
    // rows shows none.
    std::size_t shown = std::min<std::size_t>(loads.size(), std::max(getmaxy(stdscr) - 1, 0));
    int key = sort_key();
    // stable_sort keeps the received order for equal values and for keys that do not sort.
    std::stable_sort(loads.begin(), loads.end(),
                     [key](const auto& a, const auto& b) { return oc_load_less(a, b, key); });
    for (std::size_t row = 1; row <= shown; ++row)
        draw_row(static_cast<int>(row), loads[row - 1]);
    curs_set(0);
    refresh();
}
