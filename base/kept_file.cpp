// history.txt's records: the escapes that keep each calculation on one line of valid UTF-8,
// the reader that skips whatever is not a record, and the bounds.
#include "base/kept_file.h"

#include <string.h>

const Str KEPT_FILE_HEADER =
    STR("# Tallywick history, oldest first: precision, tab, expression, tab, result (a cut result: "
        "tab and its full length); \\\\ \\t \\n \\r \\xHH are escapes\n");

//~ UTF-8

// The length of the valid UTF-8 sequence of two to four bytes at p (at most left bytes), or 0.
static u32 utf8_sequence(const u8* p, u64 left) {
    u8 b = p[0];
    u32 length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
    if (length == 0 || b > 0xf4 || left < length) return 0;
    for (u32 i = 1; i < length; i++) {
        if ((p[i] & 0xc0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (b == 0xe0 && p[1] < 0xa0) return 0;
    if (b == 0xed && p[1] > 0x9f) return 0;
    if (b == 0xf0 && p[1] < 0x90) return 0;
    if (b == 0xf4 && p[1] > 0x8f) return 0;
    return length;
}

//~ Escapes

static const char HEX[] = "0123456789ABCDEF";

// Calls emit(bytes, count) for the escaped form of text, in runs.
template <typename Emit>
static void text_escape(Str text, Emit emit) {
    const u8* p = (const u8*)text.data;
    u64 run = 0, at = 0;
    while (at < text.length) {
        u8 b = p[at];
        if (b >= 0x20 && b < 0x7f && b != '\\') {
            at += 1;
            continue;
        }
        u32 sequence = b >= 0x80 ? utf8_sequence(p + at, text.length - at) : 0;
        if (sequence) {
            at += sequence;
            continue;
        }
        if (at > run) emit((const char*)p + run, at - run);
        char escape[4] = {'\\', 0, 0, 0};
        u64 n = 2;
        switch (b) {
        case '\\': escape[1] = '\\'; break;
        case '\t': escape[1] = 't'; break;
        case '\n': escape[1] = 'n'; break;
        case '\r': escape[1] = 'r'; break;
        default:
            escape[1] = 'x';
            escape[2] = HEX[b >> 4];
            escape[3] = HEX[b & 15];
            n = 4;
        }
        emit(escape, n);
        at += 1;
        run = at;
    }
    if (at > run) emit((const char*)p + run, at - run);
}

static u64 escaped_size(Str text) {
    u64 size = 0;
    text_escape(text, [&](const char*, u64 n) { size += n; });
    return size;
}

static s32 hex_value(u8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Unescapes field into out. False on a bad escape, a raw control byte or invalid UTF-8.
static bool text_unescape(Str field, TextBuffer* out) {
    const u8* p = (const u8*)field.data;
    const u64 n = field.length;
    u64 at = 0, run = 0;
    while (at < n) {
        // The common bytes, printable ASCII, in a tight loop.
        while (at < n && (u8)(p[at] - 0x20) < 0x5f && p[at] != '\\') at++;
        if (at == n) break;
        u8 b = p[at];
        if (b >= 0x80) {
            u32 sequence = utf8_sequence(p + at, n - at);
            if (!sequence) return false;
            at += sequence;
            continue;
        }
        if (b != '\\' || at + 1 >= n) return false;
        if (!textbuffer_append(out, (const char*)p + run, at - run)) return false;
        char c = 0;
        u64 used = 2;
        switch (p[at + 1]) {
        case '\\': c = '\\'; break;
        case 't': c = '\t'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 'x': {
            s32 high = at + 3 < n ? hex_value(p[at + 2]) : -1;
            s32 low = high >= 0 ? hex_value(p[at + 3]) : -1;
            if (low < 0) return false;
            c = (char)(high << 4 | low);
            used = 4;
            break;
        }
        default:
            return false;
        }
        if (!textbuffer_append(out, &c, 1)) return false;
        at += used;
        run = at;
    }
    return textbuffer_append(out, (const char*)p + run, at - run);
}

//~ Numbers

static u32 decimal_append(char* out, u64 value) {
    char digits[24];
    u32 n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    for (u32 i = 0; i < n; i++) out[i] = digits[n - 1 - i];
    return n;
}

// The decimal number field holds, at most limit; false when it is empty, has another byte,
// a leading zero or is too large.
static bool decimal_read(Str field, u64 limit, u64* value) {
    if (field.length == 0 || field.length > 19 || (field.length > 1 && field.data[0] == '0')) return false;
    u64 v = 0;
    for (u64 i = 0; i < field.length; i++) {
        u8 c = (u8)field.data[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return false;
    *value = v;
    return true;
}

//~ Entries

static u64 record_size_of(const KeptEntry* entry) {
    char number[24];
    u64 size = decimal_append(number, (u64)entry->precision) + 1 + escaped_size(kept_expression(entry)) + 1 +
               escaped_size(kept_result(entry)) + 1;
    if (kept_result_cut(entry)) size += 1 + decimal_append(number, entry->result_length);
    return size;
}

bool kept_entry_make(KeptEntry* out, Str expression, s32 precision, Str result) {
    *out = KeptEntry{};
    if (expression.length > 0xffffffffull || precision < 0) return false;
    u64 stored = result.length < KEPT_RESULT_LIMIT ? result.length : KEPT_RESULT_LIMIT;
    out->text = textbuffer_init(expression.length + stored);
    if (!out->text.data || !textbuffer_append(&out->text, expression.data, expression.length) ||
        !textbuffer_append(&out->text, result.data, stored)) {
        kept_entry_free(out);
        return false;
    }
    out->precision = precision;
    out->expression_length = (u32)expression.length;
    out->result_length = result.length;
    out->record_size = record_size_of(out);
    return true;
}

void kept_entry_free(KeptEntry* entry) {
    heap_free(entry->text.data);
    *entry = KeptEntry{};
}

bool kept_record_append(TextBuffer* out, const KeptEntry* entry) {
    u64 before = out->length;
    if (!textbuffer_grow(out, out->length + entry->record_size)) return false;
    bool ok = true;
    auto emit = [&](const char* bytes, u64 n) { ok = ok && textbuffer_append(out, bytes, n); };
    char number[24];
    emit(number, decimal_append(number, (u64)entry->precision));
    emit("\t", 1);
    text_escape(kept_expression(entry), emit);
    emit("\t", 1);
    text_escape(kept_result(entry), emit);
    if (kept_result_cut(entry)) {
        emit("\t", 1);
        emit(number, decimal_append(number, entry->result_length));
    }
    emit("\n", 1);
    if (!ok) {
        out->length = before;
        out->data[before] = 0;
    }
    return ok;
}

bool kept_record_read(Str line, KeptEntry* out) {
    *out = KeptEntry{};
    // Up to four fields split by tabs (a tab inside a text is always escaped).
    Str fields[4] = {};
    u64 count = 0;
    const char* at = line.data;
    const char* end = line.data + line.length;
    for (;;) {
        const char* tab = (const char*)memchr(at, '\t', (u64)(end - at));
        const char* stop = tab ? tab : end;
        if (count == 4) return false;
        fields[count++] = Str{(u64)(stop - at), at};
        if (!tab) break;
        at = tab + 1;
    }
    if (count < 3) return false;
    u64 precision = 0;
    if (!decimal_read(fields[0], 2147483647ull, &precision) || fields[2].length == 0) return false;

    out->text = textbuffer_init(fields[1].length + fields[2].length);
    if (!out->text.data || !text_unescape(fields[1], &out->text) || out->text.length > 0xffffffffull) {
        kept_entry_free(out);
        return false;
    }
    out->expression_length = (u32)out->text.length;
    u64 result_length = 0;
    bool ok = text_unescape(fields[2], &out->text);
    u64 stored = out->text.length - out->expression_length;
    if (ok && count == 4) {
        // A cut result: exactly as long as the cut, and shorter than its full length.
        ok = decimal_read(fields[3], ~0ull >> 1, &result_length) && stored == KEPT_RESULT_LIMIT &&
             result_length > stored;
    } else {
        result_length = stored;
        ok = ok && stored <= KEPT_RESULT_LIMIT;
    }
    if (!ok) {
        kept_entry_free(out);
        return false;
    }
    out->precision = (s32)precision;
    out->result_length = result_length;
    // NOTE: the line's own size, which is at least its size as kept_record_append writes it
    // (the writer escapes no byte that the reader accepts raw, and writes no escape longer
    // than the one the reader took), so the bounds hold for the file written, and the reader
    // needs no second pass over the line.
    out->record_size = line.length + 1;
    return true;
}

//~ The whole file

void kept_trim(DynArray* entries) {
    KeptEntry* all = (KeptEntry*)entries->items;
    u64 size = 0;
    s64 keep = 0;
    // From the newest back, as many as the bounds hold.
    for (s64 i = entries->count - 1; i >= 0; i--) {
        if (keep == KEPT_MAX_ENTRIES || size + all[i].record_size > KEPT_FILE_BUDGET) break;
        size += all[i].record_size;
        keep += 1;
    }
    s64 drop = entries->count - keep;
    if (drop <= 0) return;
    for (s64 i = 0; i < drop; i++) kept_entry_free(&all[i]);
    memmove(all, all + drop, (u64)keep * sizeof(KeptEntry));
    entries->count = keep;
}

void kept_file_read(Str contents, bool cut, DynArray* entries) {
    const char* at = contents.data;
    const char* end = contents.data + contents.length;
    if (!at) return;
    bool first = true;
    while (at < end) {
        const char* feed = (const char*)memchr(at, '\n', (u64)(end - at));
        // A last line without its line feed was being written or was cut: it is not a record.
        if (!feed) break;
        Str line = {(u64)(feed - at), at};
        // A CR before the line feed is a line end an editor made (the writer escapes every CR).
        if (line.length && line.data[line.length - 1] == '\r') line.length -= 1;
        bool skip = (first && cut) || line.length == 0 || line.data[0] == '#';
        first = false;
        at = feed + 1;
        if (skip) continue;
        KeptEntry entry;
        if (!kept_record_read(line, &entry)) continue;
        if (!dynarray_reserve_keeping(entries, sizeof(KeptEntry), (u64)entries->count + 1)) {
            kept_entry_free(&entry);
            break;
        }
        dynarray_push(entries, sizeof(KeptEntry), &entry);
    }
    kept_trim(entries);
}

bool kept_file_write(TextBuffer* out, const DynArray* entries) {
    const KeptEntry* all = (const KeptEntry*)entries->items;
    u64 size = KEPT_FILE_HEADER.length;
    for (s64 i = 0; i < entries->count; i++) size += all[i].record_size;
    out->length = 0;
    if (!textbuffer_grow(out, size) || !textbuffer_append(out, KEPT_FILE_HEADER.data, KEPT_FILE_HEADER.length)) {
        return false;
    }
    for (s64 i = 0; i < entries->count; i++) {
        if (!kept_record_append(out, &all[i])) return false;
    }
    return true;
}
