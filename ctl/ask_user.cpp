/*
 * Asks a question on the terminal and reads one line of answer, optionally with echo turned off
 * for secrets. Input that is not a terminal is refused, and end of input counts as the user
 * interrupting. With echo off, the terminal modes are restored on both the normal path and the
 * exception path.
 */
#include "ctl/ask_user.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include <boost/system/system_error.hpp>

#include "common/error.h"
#include "common/system_error.h"

namespace {

std::string ask(const std::string& question)
{
    std::cout << question << std::flush;
    std::string line;
    if (!std::getline(std::cin, line))
        throw boost::system::system_error(cf_make_error_code(ox::EC_INTERRUPTED_BY_USER));
    return line;
}

void apply(const termios& modes)
{
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &modes) != 0)
        throw cf_system_error(errno, "tcsetattr");
}

} // namespace

std::string oc_ask_user(const std::string& question, bool echo)
{
    if (!::isatty(STDIN_FILENO))
        throw cf_proto_exception_t(ox::EC_INVALID_ARGUMENT, "Cannot ask user: stdin is not a terminal");
    if (echo)
        return ask(question);

    termios modes;
    if (::tcgetattr(STDIN_FILENO, &modes) != 0)
        throw cf_system_error(errno, "tcgetattr");
    // Echo is off but ECHONL is on, so pressing Enter still moves the cursor to a new line while
    // the typed text stays hidden.
    modes.c_lflag &= ~ECHO;
    modes.c_lflag |= ICANON | ECHOE | ECHOK | ECHONL;
    apply(modes);
    // Only echo is switched back; the other flags keep the question's values.
    modes.c_lflag |= ECHO;
    std::string line;
    try {
        line = ask(question);
    } catch (...) {
        // Echo is turned back on before the error is rethrown, so an interrupted prompt does not
        // leave the terminal silent.
        apply(modes);
        throw;
    }
    apply(modes);
    return line;
}
