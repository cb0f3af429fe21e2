// The evaluation worker: one thread that evaluates snapshots of the expression and the
// precision in an arena of its own, so that the window's thread never waits for a long
// evaluation. A newer snapshot cancels the running one; a cancelled result is never handed out.
// Every function here is called from one thread (the window's) unless it says otherwise.
#pragma once

#include "base/base.h"
#include "calc/calc.h"

// What the worker runs for each snapshot: evaluate_expression_in, or a stand-in in the tests.
typedef Str WorkerEvaluate(Arena* arena, s32 precision, Str expression, EvalControl* control);

// Starts the thread with its arena (1 GiB of address space, like the frame's). wake is called
// on the worker's thread whenever the latest snapshot's result has become ready. False, and
// nothing started, when the thread, the arena, the lock or the events cannot be made.
bool worker_start(WorkerEvaluate* evaluate, void (*wake)());
// True between a successful worker_start and worker_stop.
bool worker_running();
// Cancels the running evaluation and ends the thread. Waits at most milliseconds for it
// (negative: without limit); a thread still busy after that is left to the process's end.
void worker_stop(s32 milliseconds);

// Hands the worker a snapshot (both are copied). A snapshot equal to the latest one handed
// over (same text, same precision) changes nothing and gives false. Otherwise the running
// evaluation is cancelled, an older result is forgotten, and the result is ready at once when
// the snapshot equals the last one computed; true.
bool worker_submit(Str expression, s32 precision);
// Copies the latest snapshot's result into out and gives true when it is ready ("ERROR! HELP!!"
// when out cannot grow to hold it); false, out untouched, while it is still being computed.
bool worker_result(TextBuffer* out);
// Waits until the latest snapshot's result is ready (true) or milliseconds have passed.
bool worker_wait(s32 milliseconds);

// What the evaluation of the latest snapshot is doing: busy until its result is ready; while a
// division runs, the quotient digits produced so far of the digits it will produce (else 0, 0).
struct WorkerProgress {
    bool busy;
    s64 digits_done;
    s64 digits_goal;
};
WorkerProgress worker_progress();

// Gives back what the worker no longer uses: its arena above the retained part while no
// evaluation runs, and the storage of its copies far above their texts. The latest results
// stay as they are.
void worker_release_memory();
// What the worker holds now: its arena's resident bytes and the capacities of its copies.
u64 worker_held_bytes();
