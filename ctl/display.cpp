#include "ctl/display.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <stdexcept>

#include "error.pb.h"

namespace {

// Each sort key's letter: lower case ascending, upper case descending.
const char sort_letters[] = "brscefn";

// newterm answers a terminal it does not know with null but keeps what it
// allocated for it; setupterm tells the same and frees everything.
bool terminal_known()
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return false;
    del_curterm(cur_term);
    return true;
}

} // namespace

oc_display_t::oc_display_t(boost::asio::io_context& io) : io_(io)
{
    // newterm reports a terminal it cannot use; initscr would end the process.
    screen_ = terminal_known() ? newterm(nullptr, stdout, stdin) : nullptr;
    if (!screen_)
        throw std::runtime_error("Failed to initialize display");
    clear();
    refresh();
    nodelay(stdscr, TRUE);
}

oc_display_t::~oc_display_t()
{
    endwin();
    delscreen(screen_);
}

void oc_display_t::show_ncheck_stat(const ox::NCheckAppStat&)
{
    throw ox::EC_NOT_IMPLEMENTED;
}

void oc_display_t::show_root_stat(const ox::RootAppStat&)
{
    throw ox::EC_NOT_IMPLEMENTED;
}

int oc_display_t::handle_key()
{
    int key = wgetch(stdscr);
    if (key == 'q' || key == 'Q')
        throw ox::EC_CANCELED;
    for (int letter = 0; sort_letters[letter]; ++letter) {
        if (key == sort_letters[letter])
            sort_key_ = 2 * letter;
        else if (key == sort_letters[letter] - 'a' + 'A')
            sort_key_ = 2 * letter + 1;
    }
    return key;
}
