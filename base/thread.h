// Threads, a lock and an event for work done off the window's thread. Implemented twice, with
// the same behaviour: thread_win32.cpp and thread_posix.cpp.
#pragma once

#include "base/base.h"

//~ Threads.
struct Thread;
typedef void ThreadProcedure(void* argument);

// Runs procedure(argument) on a new thread. Null when the thread cannot be made.
Thread* thread_start(ThreadProcedure* procedure, void* argument);
// Waits until the thread's procedure has returned, then frees the record.
void thread_join(Thread* thread);

//~ Lock: mutual exclusion between threads, not re-entrant.
struct Lock;

// Null when it cannot be made.
Lock* lock_create();
void lock_enter(Lock* lock);
void lock_leave(Lock* lock);

//~ Event: a flag one thread raises and another waits for. A wait that sees the flag lowers it
// again, so each event_set lets one wait through; sets before a wait are not lost.
struct Event;

// Starts lowered. Null when it cannot be made.
Event* event_create();
void event_set(Event* event);
// Waits until the flag is raised (true) or milliseconds have passed (false); a negative
// timeout waits without limit.
bool event_wait(Event* event, s32 milliseconds);
