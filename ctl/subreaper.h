#pragma once
// The keeper as the subreaper of its child's descendants: whatever the child
// or the processes it starts leave behind, also in a session of their own or
// after a double fork, becomes the keeper's child instead of init's, so that
// the keeper can end it with the child. A process that could only be found
// by its session, process group or name might be anyone's; an adopted child
// is certainly the child's, and its pid stays reserved until it is reaped.
//
// The keeper calls these after its fork from a tool with threads: they make
// async-signal-safe calls only.

#include <sys/types.h>

// Makes the calling process the subreaper of the processes it starts from now
// on (the setting is not inherited by them). Where the kernel refuses,
// orphans still go to init.
void oc_become_subreaper() noexcept;

// Reaps every child that has ended, without waiting; true when `watched` was
// one of them. A subreaper's adopted children that end become its zombies.
bool oc_reap_ended_children(pid_t watched) noexcept;

// Kills every child of the calling process, reaps them, and repeats with the
// children that their ends handed on, until none is left. Returns at once
// where the kernel does not list a process's children.
void oc_end_all_children() noexcept;
