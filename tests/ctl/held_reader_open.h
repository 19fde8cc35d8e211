#pragma once
// The tool's reading of the files that it walks (netscan's and checkmail's
// thread that reads ahead), held at its open of one file, so that a test
// puts something else at the file's name just for the open, or at its first
// read of the file, so that a test changes the open file before it is read.

#include <sys/types.h>

#include <functional>
#include <string>

// Holds the reading thread of the running tool `tool` at its open of the
// file at `path` for reading: `at_entry` runs before the open is made and
// `at_exit` once it is done. The thread is the tool's one besides its main
// one: the test keeps it waiting before it reaches the file (behind data
// that the service does not take) until `release`, which runs once the
// thread is traced. True once the open was held; false when the thread did
// not show, or ended before the open.
bool hold_reader_open(pid_t tool, const std::string& path, const std::function<void()>& at_entry,
                      const std::function<void()>& at_exit, const std::function<void()>& release);

// Holds the reading thread of `tool` as hold_reader_open does, at the entry
// of its first read of the file at `path` (opened, and its size taken, by
// then): `at_read` runs there. True once the read was held; false when the
// thread did not show, or ended before that read.
bool hold_reader_read(pid_t tool, const std::string& path, const std::function<void()>& at_read,
                      const std::function<void()>& release);
