// Threads, the lock and the event on POSIX: pthreads, a mutex, and a flag under a mutex with a
// condition variable on the monotonic clock.
#include "base/thread.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

// Each create or start function builds its record in zeroed heap memory and undoes its work when a
// pthread call fails, so a caller gets a complete object or null. A thread's record carries the
// procedure and argument to the new thread and lives until thread_join frees it. An event's flag
// is touched only under its mutex; the condition variable just wakes a waiter to look at it again.
struct Thread {
    pthread_t id;
    ThreadProcedure* procedure;
    void* argument;
};

struct Lock {
    pthread_mutex_t mutex;
};

struct Event {
    pthread_mutex_t mutex;
    pthread_cond_t raised_cond;
    bool raised;
};

static void* thread_entry(void* parameter) {
    Thread* thread = (Thread*)parameter;
    thread->procedure(thread->argument);
    return nullptr;
}

Thread* thread_start(ThreadProcedure* procedure, void* argument) {
    Thread* thread = (Thread*)heap_alloc_zeroed(sizeof(Thread));
    if (!thread) return nullptr;
    // Filled in before pthread_create, because the new thread may read them at once.
    thread->procedure = procedure;
    thread->argument = argument;
    if (pthread_create(&thread->id, nullptr, thread_entry, thread) != 0) {
        heap_free(thread);
        return nullptr;
    }
    return thread;
}

void thread_join(Thread* thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    heap_free(thread);
}

Lock* lock_create() {
    Lock* lock = (Lock*)heap_alloc_zeroed(sizeof(Lock));
    if (lock && pthread_mutex_init(&lock->mutex, nullptr) != 0) {
        heap_free(lock);
        return nullptr;
    }
    return lock;
}

void lock_enter(Lock* lock) { pthread_mutex_lock(&lock->mutex); }
void lock_leave(Lock* lock) { pthread_mutex_unlock(&lock->mutex); }

Event* event_create() {
    Event* event = (Event*)heap_alloc_zeroed(sizeof(Event));
    if (!event) return nullptr;
    pthread_condattr_t attributes;
    bool made = false;
    if (pthread_condattr_init(&attributes) == 0) {
        // NOTE: timed waits count on the monotonic clock, so a change of the wall clock
        // neither stretches nor cuts them.
        made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
               pthread_cond_init(&event->raised_cond, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    if (!made || pthread_mutex_init(&event->mutex, nullptr) != 0) {
        if (made) pthread_cond_destroy(&event->raised_cond);
        heap_free(event);
        return nullptr;
    }
    return event;
}

void event_set(Event* event) {
    pthread_mutex_lock(&event->mutex);
    // Raising a raised flag changes nothing: two sets before a wait release one wait.
    event->raised = true;
    pthread_cond_signal(&event->raised_cond);
    pthread_mutex_unlock(&event->mutex);
}

bool event_wait(Event* event, s32 milliseconds) {
    timespec deadline = {};
    if (milliseconds >= 0) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
        // Carries into seconds, since a timed wait rejects tv_nsec of 1e9 or more: 1500 ms from
        // 10.7 s gives 11 s + 1.2e9 ns, stored as 12 s + 2e8 ns.
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    pthread_mutex_lock(&event->mutex);
    // Loops because a wakeup may be spurious or another waiter may have lowered the flag first.
    while (!event->raised) {
        if (milliseconds < 0) {
            pthread_cond_wait(&event->raised_cond, &event->mutex);
        } else if (pthread_cond_timedwait(&event->raised_cond, &event->mutex, &deadline) == ETIMEDOUT) {
            break;
        }
    }
    // Read after the loop, so a set that coincides with the timeout still returns true.
    bool raised = event->raised;
    event->raised = false;
    pthread_mutex_unlock(&event->mutex);
    return raised;
}
