// Threads, the lock and the event on Windows: CreateThread, SRW locks, auto-reset events.
#include "base/thread.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Wraps Win32 threads, locks and events in heap records held by pointer. thread_start fills a
// Thread, thread_entry reads it on the new thread, and thread_join frees it once that thread has
// ended.
struct Thread {
    HANDLE handle;
    ThreadProcedure* procedure;
    void* argument;
};

struct Lock {
    SRWLOCK srw;
};

struct Event {
    HANDLE handle;
};

static DWORD WINAPI thread_entry(void* parameter) {
    Thread* thread = (Thread*)parameter;
    thread->procedure(thread->argument);
    return 0;
}

Thread* thread_start(ThreadProcedure* procedure, void* argument) {
    Thread* thread = (Thread*)heap_alloc_zeroed(sizeof(Thread));
    if (!thread) return nullptr;
    thread->procedure = procedure;
    thread->argument = argument;
    // The new thread may run before CreateThread returns, so procedure and argument must already
    // be stored.
    thread->handle = CreateThread(nullptr, 0, thread_entry, thread, 0, nullptr);
    if (!thread->handle) {
        heap_free(thread);
        return nullptr;
    }
    return thread;
}

// Join a thread once only: the record is gone afterwards.
void thread_join(Thread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    heap_free(thread);
}

Lock* lock_create() {
    Lock* lock = (Lock*)heap_alloc_zeroed(sizeof(Lock));
    if (lock) InitializeSRWLock(&lock->srw);
    return lock;
}

// SRW locks are not recursive: a thread entering a lock it already holds deadlocks.
void lock_enter(Lock* lock) { AcquireSRWLockExclusive(&lock->srw); }
void lock_leave(Lock* lock) { ReleaseSRWLockExclusive(&lock->srw); }

Event* event_create() {
    Event* event = (Event*)heap_alloc_zeroed(sizeof(Event));
    if (!event) return nullptr;
    event->handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);   // auto-reset, lowered
    if (!event->handle) {
        heap_free(event);
        return nullptr;
    }
    return event;
}

void event_set(Event* event) { SetEvent(event->handle); }

// A negative time waits without limit and 0 only polls; a true result also lowers the event, so
// one event_set releases one waiter.
bool event_wait(Event* event, s32 milliseconds) {
    DWORD timeout = milliseconds < 0 ? INFINITE : (DWORD)milliseconds;
    return WaitForSingleObject(event->handle, timeout) == WAIT_OBJECT_0;
}
