// The kept calculations' file, history.txt: one calculation a line as UTF-8 text a person can
// read and search, its encoder and its reader, and the bounds it is kept within. No OS calls:
// the file is read and replaced through os.h.
#pragma once

#include "base/base.h"

// The bounds of what is kept, in memory and in the file alike; the oldest entries go first.
inline constexpr s64 KEPT_MAX_ENTRIES = 10000;
// The records' bytes (the file without its first line); a record alone larger than this is
// never kept.
inline constexpr u64 KEPT_FILE_BUDGET = 4ull << 20;
// A longer result is kept cut to this many bytes, with its full length noted.
inline constexpr u64 KEPT_RESULT_LIMIT = 16ull << 10;
// How much of a file the reader looks at: the budget and the first line, from the file's end
// (the newest records are last).
inline constexpr u64 KEPT_READ_LIMIT = KEPT_FILE_BUDGET + 4096;

// One kept calculation. text holds the expression's bytes, then the result's (cut to
// KEPT_RESULT_LIMIT); result_length is the full result's length.
struct KeptEntry {
    s32 precision;
    u32 expression_length;
    u64 result_length;
    u64 record_size;   // bytes of its line in the file, line feed included
    TextBuffer text;
};

inline Str kept_expression(const KeptEntry* entry) { return Str{entry->expression_length, entry->text.data}; }
inline Str kept_result(const KeptEntry* entry) {
    return Str{entry->text.length - entry->expression_length, entry->text.data + entry->expression_length};
}
inline bool kept_result_cut(const KeptEntry* entry) { return entry->result_length > kept_result(entry).length; }

// The file's first line (with its line feed): what the lines below it hold.
extern const Str KEPT_FILE_HEADER;

// An entry for expression, precision and result (cut to KEPT_RESULT_LIMIT), its record size
// counted. False when the text cannot be had or the expression passes 2^32 - 1 bytes; *out is
// then empty.
bool kept_entry_make(KeptEntry* out, Str expression, s32 precision, Str result);
void kept_entry_free(KeptEntry* entry);

// Appends entry's line: precision, tab, expression, tab, result, for a cut result a tab and
// the full length, and a line feed. In the texts a backslash, tab, line feed and carriage
// return are written \\ \t \n \r, other control bytes and bytes that are not part of valid
// UTF-8 as \xHH. False when out cannot grow (out is then as it was).
bool kept_record_append(TextBuffer* out, const KeptEntry* entry);
// Reads one line (without its line feed) into *out. False, *out empty, when the line is not a
// record as kept_record_append writes it (a bad escape, a raw control or NUL byte, invalid
// UTF-8, a missing field, a number out of range) or the text cannot be had.
bool kept_record_read(Str line, KeptEntry* out);

// Appends the entries of a file's contents to entries (KeptEntry, oldest first), skipping every
// line that is not a record and the first line when cut says the contents start inside the
// file, then drops the oldest entries past the bounds. Lines may end in CR LF.
void kept_file_read(Str contents, bool cut, DynArray* entries);
// Drops the oldest entries until at most KEPT_MAX_ENTRIES remain whose records hold at most
// KEPT_FILE_BUDGET bytes.
void kept_trim(DynArray* entries);
// The file's whole text: the first line and every entry's record, oldest first. False when out
// cannot grow.
bool kept_file_write(TextBuffer* out, const DynArray* entries);
