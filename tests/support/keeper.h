#pragma once
// The keeper of a test program's processes. The program calls keeper_start()
// first in main: the process splits in two, the parent stays behind as the
// keeper and the child runs the program. The keeper is a child subreaper, so a
// process that the program starts stays below it even when its own parent ends
// or it leaves its session (a daemon, sshd). When the program ends, or one
// stretch of it passes the time limit, the keeper kills every process still
// below it, runs the clean-ups still registered and exits as the program did
// (124 on the time limit, after a line naming the stretch; 1 when the program
// passed but left a process running, named on a line, which also goes into
// "<results>.keeper" beside the program's GoogleTest results "<results>.xml"
// for the test command's count): nothing that the program started outlives it
// or holds its output open. Every signal that the
// keeper can catch is passed on to the program. A program that stops (a stop
// signal, reading the terminal in the background) is ended at once, after a
// line naming the signal, with 128 + its number.

#include <string>

// Splits the process as said above and returns in the child, with no signal
// ignored or blocked whatever the caller left (the tests and all they start
// run without); throws std::system_error when it cannot. The limit holds for each stretch:
// $ORVEX_TEST_TIME_LIMIT seconds, else 300. `first` names the first stretch
// ("before the first test").
void keeper_start(const std::string& first);

// Starts a new stretch named `what` ("in Suite.Test"); the time-limit line
// says "time limit of N s passed <what>". Does nothing without a keeper.
void keeper_stretch(const std::string& what);

// Registers a shell command for the keeper to run once the program's
// processes are gone, unless it is withdrawn before: it undoes what a test made
// outside its temporary folders (a system user) when the test had no chance to.
void keeper_cleanup(const std::string& command);
void keeper_withdraw(const std::string& command);
