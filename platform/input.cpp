// The input state table: what every key, button, the wheel and the pointer did since the last
// main-loop iteration. Pure bookkeeping on heap data; no OS headers.
#include "platform/input.h"

#include "base/os.h"

InputState input_state;

static void input_create() {
    if (input_state.table) return;
    input_state.table = (KeyState*)heap_alloc_zeroed(sizeof(KeyState) * INPUT_CODE_COUNT);
    // Without a table the next call tries again; the lists are made once, with the table.
    if (!input_state.table) return;
    input_state.key_changes = dynarray_make(sizeof(u16), 32);
    input_state.pointer_changes = dynarray_make(sizeof(u16), 64);
}

void input_record_event(const InputEvent* event) {
    input_create();
    // NOTE: without a table (its allocation failed) nothing can be recorded; modifier reads
    // then see every key released.
    if (!input_state.table || !event) return;
    u64 now = ticks_to_microseconds(perf_counter());
    switch (event->kind) {
    case EVENT_KEY:
    case EVENT_BUTTON: {
        u16 code = event->code;
        if (code >= INPUT_CODE_COUNT) return;
        KeyState* entry = &input_state.table[code];
        IVec2 position = {0, 0};
        if (event->kind == EVENT_BUTTON) position = IVec2{event->x, event->y};
        if (event->state == KEY_RELEASED) {
            entry->flags = (u8)((entry->flags & ~KS_DOWN) | KS_RELEASED);
            entry->release_value = position;
            entry->release_time = now;
        } else {
            entry->flags |= (entry->flags & KS_DOWN) ? KS_REPEATED : KS_PRESSED;
            entry->flags |= KS_DOWN;
            entry->press_value = position;
            entry->press_time = now;
        }
        entry->transitions = (u8)(entry->transitions + 1);
        dynarray_push(&input_state.key_changes, sizeof(u16), &code);
    } break;
    case EVENT_POINTER:
    case EVENT_WHEEL: {
        u16 code = event->kind == EVENT_POINTER ? CODE_POINTER : CODE_WHEEL;
        KeyState* entry = &input_state.table[code];
        entry->flags |= KS_PRESSED;
        entry->transitions = (u8)(entry->transitions + 1);
        entry->previous_value = entry->press_value;
        entry->press_value = event->kind == EVENT_POINTER ? IVec2{event->x, event->y} : IVec2{0, event->direction};
        entry->press_time = now;
        dynarray_push(&input_state.pointer_changes, sizeof(u16), &code);
    } break;
    case EVENT_FOCUS:
        // NOTE: a key released while another window has the keyboard sends its release
        // there, never here: a modifier held across a focus change (Alt+Tab) would stay down
        // for good, and Ctrl+V would type a control character. Losing the focus releases
        // whatever the table holds down, as if each had been let go.
        if (event->gained) break;
        for (u16 code = 0; code < INPUT_CODE_COUNT; code++) {
            KeyState* entry = &input_state.table[code];
            if (!(entry->flags & KS_DOWN)) continue;
            entry->flags = (u8)((entry->flags & ~KS_DOWN) | KS_RELEASED);
            entry->release_value = code >= CODE_MOUSE_LEFT ? entry->press_value : IVec2{0, 0};
            entry->release_time = now;
            entry->transitions = (u8)(entry->transitions + 1);
            dynarray_push(&input_state.key_changes, sizeof(u16), &code);
        }
        break;
    default:
        break;
    }
}

void input_reset_transients() {
    input_create();
    if (!input_state.table) return;
    const u8 transient = KS_PRESSED | KS_REPEATED | KS_RELEASED;
    for (s64 i = 0; i < input_state.key_changes.count; i++) {
        KeyState* entry = &input_state.table[DYNARRAY_AT(input_state.key_changes, u16, i)];
        entry->flags = (u8)(entry->flags & ~transient);
        entry->transitions = 0;
    }
    input_state.key_changes.count = 0;
    for (s64 i = 0; i < input_state.pointer_changes.count; i++) {
        KeyState* entry = &input_state.table[DYNARRAY_AT(input_state.pointer_changes, u16, i)];
        entry->flags = (u8)(entry->flags & ~transient);
        entry->transitions = 0;
        entry->release_value = entry->press_value;
    }
    input_state.pointer_changes.count = 0;
}

bool input_key_down(u16 code) {
    if (!input_state.table || code >= INPUT_CODE_COUNT) return false;
    return (input_state.table[code].flags & KS_DOWN) != 0;
}
