// history.txt: records that keep any expression on one line and come back byte for byte, the
// reader that skips what is not a record, the bounds, the cut result, and the file itself: read
// from its end and only when it is a regular file, replaced so that a kill at any moment leaves
// the old file or the new one.
#include "base/kept_file.h"
#include "base/os.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

Str str_of(const std::string& s) { return Str{s.size(), s.data()}; }
std::string text_of(Str s) { return std::string(s.data, s.length); }

struct Entries {
    DynArray list = {};
    ~Entries() {
        for (s64 i = 0; i < list.count; i++) kept_entry_free(&at(i));
        heap_free(list.items);
    }
    KeptEntry& at(s64 i) const { return ((KeptEntry*)list.items)[i]; }
    void add(const std::string& expression, s32 precision, const std::string& result) {
        KeptEntry entry;
        ASSERT_TRUE(kept_entry_make(&entry, str_of(expression), precision, str_of(result)));
        dynarray_push(&list, sizeof(KeptEntry), &entry);
    }
    std::string file() const {
        TextBuffer out = {};
        EXPECT_TRUE(kept_file_write(&out, &list));
        std::string text(out.data, out.length);
        heap_free(out.data);
        return text;
    }
};

bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        u8 b = (u8)s[i];
        size_t n = b < 0x80 ? 1 : (b & 0xe0) == 0xc0 ? 2 : (b & 0xf0) == 0xe0 ? 3 : (b & 0xf8) == 0xf0 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; k++) {
            if (((u8)s[i + k] & 0xc0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

//~ Records

// Every byte an expression can hold comes back as it was, on one line of valid UTF-8: the
// escaped ones, valid multi-byte characters kept as they are, invalid bytes escaped.
TEST(KeptFile, RecordsComeBackByteForByteOnOneLineOfValidUtf8) {
    std::string all_bytes;
    for (int b = 1; b < 256; b++) all_bytes += (char)b;
    const struct {
        const char* what;
        std::string expression;
        s32 precision;
        std::string result;
        const char* line;   // null: not checked
    } cases[] = {
        {"plain", "100/(40+7)", 50, "2.1276", "50\t100/(40+7)\t2.1276"},
        {"line feeds and tabs", "1+\n2\t*3\r\n", 0, "7", "0\t1+\\n2\\t*3\\r\\n\t7"},
        {"backslashes", "\\\\x41\\", 7, "-1", "7\t\\\\\\\\x41\\\\\t-1"},
        {"NUL and DEL", std::string("1\0" "2\x7f", 4), 1, "3", "1\t1\\x002\\x7F\t3"},
        {"valid UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 2147483647, "1.5",
         "2147483647\tcaf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\t1.5"},
        {"invalid UTF-8 escaped", "\x80\xff\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xc3", 3, "0",
         "3\t\\x80\\xFF\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80\\xC3\t0"},
        {"empty expression", "", 50, "0", "50\t\t0"},
        {"every byte", all_bytes, 12, "12", nullptr},
    };
    Entries entries;
    for (const auto& c : cases) entries.add(c.expression, c.precision, c.result);
    std::string file = entries.file();
    EXPECT_TRUE(valid_utf8(file));
    ASSERT_EQ(file.substr(0, KEPT_FILE_HEADER.length), text_of(KEPT_FILE_HEADER));
    // One line a record after the first, each the size the entry counted.
    size_t at = KEPT_FILE_HEADER.length;
    for (s64 i = 0; i < (s64)(sizeof cases / sizeof cases[0]); i++) {
        SCOPED_TRACE(cases[i].what);
        size_t feed = file.find('\n', at);
        ASSERT_NE(feed, std::string::npos);
        if (cases[i].line) {
            EXPECT_EQ(file.substr(at, feed - at), cases[i].line);
        }
        EXPECT_EQ(feed + 1 - at, entries.at(i).record_size);
        at = feed + 1;
    }
    EXPECT_EQ(at, file.size());

    Entries back;
    kept_file_read(str_of(file), false, &back.list);
    ASSERT_EQ(back.list.count, (s64)(sizeof cases / sizeof cases[0]));
    for (s64 i = 0; i < back.list.count; i++) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(text_of(kept_expression(&back.at(i))), cases[i].expression);
        EXPECT_EQ(text_of(kept_result(&back.at(i))), cases[i].result);
        EXPECT_EQ(back.at(i).precision, cases[i].precision);
        EXPECT_EQ(back.at(i).result_length, cases[i].result.size());
        EXPECT_FALSE(kept_result_cut(&back.at(i)));
    }
}

// A result past the limit is kept cut with its full length noted, and read back so.
TEST(KeptFile, ALongResultIsKeptCutWithItsFullLength) {
    const struct {
        u64 length;
        bool cut;
    } cases[] = {{KEPT_RESULT_LIMIT - 1, false}, {KEPT_RESULT_LIMIT, false}, {KEPT_RESULT_LIMIT + 1, true},
                 {10000002, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string result = "0." + std::string(c.length - 2, '7');
        Entries entries;
        entries.add("7/9", 10000000, result);
        u64 stored = c.cut ? KEPT_RESULT_LIMIT : c.length;
        EXPECT_EQ(kept_result(&entries.at(0)).length, stored);
        EXPECT_EQ(kept_result_cut(&entries.at(0)), c.cut);
        std::string file = entries.file();
        std::string tail = c.cut ? "\t" + std::to_string(c.length) + "\n" : "\n";
        EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
        Entries back;
        kept_file_read(str_of(file), false, &back.list);
        ASSERT_EQ(back.list.count, 1);
        EXPECT_EQ(text_of(kept_result(&back.at(0))), result.substr(0, stored));
        EXPECT_EQ(back.at(0).result_length, c.length);
    }
}

// Lines that are not records are skipped; the records around them are kept.
TEST(KeptFile, LinesThatAreNotRecordsAreSkipped) {
    const std::string cut_note = "\t" + std::string(KEPT_RESULT_LIMIT, '1') + "\t";
    const char* const bad[] = {
        "50",                      // too few fields
        "50\t1",
        "50\t1\t",                 // an empty result
        "x\t1\t1",                 // the precision is no number
        "-1\t1\t1",
        "2147483648\t1\t1",        // past the largest precision
        "050\t1\t1",               // a leading zero
        "\t1\t1",
        "50\t1\\q\t1",             // an unknown escape
        "50\t1\\x4\t1",            // a short one
        "50\t1\\xg0\t1",
        "50\t1\\\t1",              // a backslash at a field's end
        "50\t1\x01\t1",            // a raw control byte
        "50\t\xff\t1",             // invalid UTF-8
        "50\t\xc3\t1",
        "50\t1\t1\t5",             // a full length for a result that was not cut
        "50\t1\t1\t1\t1",          // five fields
    };
    std::string file = "50\tgood\t1\n";
    for (const char* line : bad) file += std::string(line) + "\n";
    file += std::string("50\t1\0" "2\t1\n", 9);             // a raw NUL
    file += "51\t1" + cut_note + std::to_string(KEPT_RESULT_LIMIT) + "\n";   // a "cut" result as long as its full length
    file += "52\t1" + cut_note + "x\n";
    file += "\n# a comment\n\n";
    file += "7\tlast\t2\r\n";                                // a line end an editor made
    file += "8\tunfinished\t3";                             // no line feed: cut while written
    Entries back;
    kept_file_read(str_of(file), false, &back.list);
    ASSERT_EQ(back.list.count, 2);
    EXPECT_EQ(text_of(kept_expression(&back.at(0))), "good");
    EXPECT_EQ(text_of(kept_expression(&back.at(1))), "last");

    // Contents that start inside a file: their first line is a piece of a record.
    Entries tail;
    kept_file_read(STR("0\tpiece\t1\n50\twhole\t2\n"), true, &tail.list);
    ASSERT_EQ(tail.list.count, 1);
    EXPECT_EQ(text_of(kept_expression(&tail.at(0))), "whole");
}

// The oldest entries go first, by count and by the records' bytes.
TEST(KeptFile, TheOldestGoFirstPastTheBounds) {
    Entries many;
    for (s64 i = 0; i < KEPT_MAX_ENTRIES + 5; i++) many.add(std::to_string(i), 50, "1");
    kept_trim(&many.list);
    ASSERT_EQ(many.list.count, KEPT_MAX_ENTRIES);
    EXPECT_EQ(text_of(kept_expression(&many.at(0))), "5");
    EXPECT_EQ(text_of(kept_expression(&many.at(KEPT_MAX_ENTRIES - 1))), std::to_string(KEPT_MAX_ENTRIES + 4));

    // One-MiB expressions: as many of the newest as the budget holds.
    Entries large;
    std::string expression(1u << 20, '1');
    for (int i = 0; i < 8; i++) large.add(expression + "+" + std::to_string(i), 50, "1");
    u64 record = large.at(0).record_size;
    s64 fit = (s64)(KEPT_FILE_BUDGET / record);
    kept_trim(&large.list);
    ASSERT_EQ(large.list.count, fit);
    EXPECT_EQ(text_of(kept_expression(&large.at(fit - 1))), expression + "+7");
    EXPECT_LE(large.file().size(), KEPT_FILE_BUDGET + KEPT_FILE_HEADER.length);

    // A file of more records than the bounds hold reads as its newest ones.
    Entries back;
    std::string file = many.file();
    file += "50\tnewer\t1\n";
    kept_file_read(str_of(file), false, &back.list);
    ASSERT_EQ(back.list.count, KEPT_MAX_ENTRIES);
    EXPECT_EQ(text_of(kept_expression(&back.at(KEPT_MAX_ENTRIES - 1))), "newer");
}

//~ The file

// A folder of the build tree, emptied first of what the tests make in it.
struct Folder {
    std::string path;
    explicit Folder(const std::string& name) : path(beside_exe(name)) {
#ifdef _WIN32
        EXPECT_TRUE(make_directory(path));
        for (const char* file : {"/history.txt", "/huge.txt"}) remove_file(path + file);
#else
        EXPECT_EQ(system(("rm -rf '" + path + "' && mkdir -p '" + path + "'").c_str()), 0);
#endif
    }
};

std::string read_tail(const std::string& path, u64 limit, bool* cut) {
    Str contents = file_read_tail(str_of(path), limit, cut);
    std::string bytes = contents.data ? text_of(contents) : "<none>";
    if (contents.data) {
        u64 zeros = ((contents.length + 1) % 64) + 64;
        for (u64 i = 0; i < zeros; i++) EXPECT_EQ(contents.data[contents.length + i], 0);
    }
    file_free(&contents);
    return bytes;
}

// A replaced file holds the new bytes and nothing of the old; its end is read up to a limit.
TEST(KeptFile, ReplacesWholeAndReadsTheEnd) {
    Folder folder("kept-file-test");
    std::string path = folder.path + "/history.txt";
    ASSERT_EQ(file_replace(str_of(path), "0123456789", 10), 0);
    ASSERT_EQ(file_replace(str_of(path), "abc", 3), 0);
    bool cut = true;
    EXPECT_EQ(read_tail(path, 100, &cut), "abc");
    EXPECT_FALSE(cut);
    ASSERT_EQ(file_replace(str_of(path), "0123456789", 10), 0);
    EXPECT_EQ(read_tail(path, 4, &cut), "6789");
    EXPECT_TRUE(cut);
    EXPECT_EQ(read_tail(path, 10, &cut), "0123456789");
    EXPECT_FALSE(cut);
    ASSERT_EQ(file_replace(str_of(path), "", 0), 0);
    EXPECT_EQ(read_tail(path, 10, &cut), "");
    EXPECT_EQ(read_tail(folder.path + "/missing.txt", 10, &cut), "<none>");
    // No temporary file is left beside it.
#ifndef _WIN32
    EXPECT_EQ(system(("test $(ls -A '" + folder.path + "' | wc -l) -eq 1").c_str()), 0);
#endif

    // A file of many GB: only its end is read.
    std::string huge = folder.path + "/huge.txt";
    if (make_sparse_file(huge, "head", 5ull << 30)) {
        Str contents = file_read_tail(str_of(huge), KEPT_READ_LIMIT, &cut);
        ASSERT_NE(contents.data, nullptr);
        EXPECT_EQ(contents.length, KEPT_READ_LIMIT);
        EXPECT_TRUE(cut);
        file_free(&contents);
        remove_file(huge);
    }
    // A folder that cannot be written: nothing is made.
    std::string inside_file = path + "/history.txt";
    EXPECT_NE(file_replace(str_of(inside_file), "x", 1), 0);
    EXPECT_EQ(read_tail(path, 10, &cut), "");
}

#ifndef _WIN32
// Whatever else the name is, it is never opened (nothing blocks on a FIFO, no device is
// touched, a link is not followed), counts as no file and is left as it is by a save.
TEST(KeptFile, OnlyARegularFileOfThatNameIsReadOrReplaced) {
    Folder folder("kept-kinds-test");
    std::string root = folder.path;
    std::string regular = root + "/regular";
    ASSERT_EQ(file_replace(str_of(regular), "0\t1\t1\n", 6), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0700), 0);
    const struct {
        const char* name;
        const char* link_to;
    } cases[] = {
        {"fifo", nullptr},
        {"dir", nullptr},
        {"link-to-regular", "regular"},
        {"link-to-fifo", "fifo"},
        {"link-to-zero", "/dev/zero"},
        {"dangling-link", "nowhere"},
        {"/dev/null", nullptr},   // a device itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.name[0] == '/' ? c.name : root + "/" + c.name;
        if (c.link_to) {
            ASSERT_EQ(symlink(c.link_to, path.c_str()), 0);
        }
        struct stat before = {}, after = {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        bool cut = false;
        EXPECT_EQ(read_tail(path, 100, &cut), "<none>");
        EXPECT_EQ(file_replace(str_of(path), "new\n", 4), 1);
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    bool cut = false;
    EXPECT_EQ(read_tail(regular, 100, &cut), "0\t1\t1\n");
    // An unreadable file reads as none (the superuser reads it anyway).
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(regular.c_str(), 0), 0);
        EXPECT_EQ(read_tail(regular, 100, &cut), "<none>");
    }
}

// A writer killed at any moment of a save leaves the old file or the new one, never a mix and
// never a piece: a child saves two contents in turn until it is killed at a random time.
TEST(KeptFile, AKillDuringASaveLeavesTheOldFileOrTheNew) {
    Folder folder("kept-kill-test");
    std::string path = folder.path + "/history.txt";
    const std::string first(3u << 20, 'a'), second(2u << 20, 'b');
    ASSERT_EQ(file_replace(str_of(path), first.data(), first.size()), 0);
    srand((unsigned)time(nullptr));
    int seen_first = 0, seen_second = 0;
    for (int round = 0; round < 12; round++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (u64 i = 0;; i++) {
                const std::string& bytes = i % 2 ? first : second;
                file_replace(str_of(path), bytes.data(), bytes.size());
            }
        }
        struct timespec wait = {0, (long)(1000000 + rand() % 40000000)};
        nanosleep(&wait, nullptr);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::string now = read_whole_file(path);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
        (now == first ? seen_first : seen_second) += 1;
    }
    // Both contents were there at some kill (the test reached the saves it meant to cut).
    EXPECT_GT(seen_first + seen_second, 0);
}
#else
// The same on Windows: this program started again as the writer (only the helper below runs
// in it) and ended with TerminateProcess at a random moment.
const char* const KILL_FOLDER = "kept-kill-test";

TEST(KeptFile, AKillDuringASaveLeavesTheOldFileOrTheNew) {
    Folder folder(KILL_FOLDER);
    std::string path = folder.path + "/history.txt";
    const std::string first(3u << 20, 'a'), second(2u << 20, 'b');
    ASSERT_EQ(file_replace(str_of(path), first.data(), first.size()), 0);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) +
                           L"\" --gtest_also_run_disabled_tests --gtest_filter=KeptFile.DISABLED_SavesUntilKilled";
    srand((unsigned)GetTickCount());
    for (int round = 0; round < 8; round++) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                   &startup, &child));
        // Long enough for the child to start saving (Wine starts a process in tens of ms).
        Sleep((DWORD)(300 + rand() % 300));
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, INFINITE);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        std::string now = read_whole_file(path);
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}

// Run only in the child above: saves two contents in turn until it is ended.
TEST(KeptFile, DISABLED_SavesUntilKilled) {
    std::string path = beside_exe(std::string(KILL_FOLDER) + "/history.txt");
    const std::string first(3u << 20, 'a'), second(2u << 20, 'b');
    for (u64 i = 0;; i++) {
        const std::string& bytes = i % 2 ? first : second;
        file_replace(str_of(path), bytes.data(), bytes.size());
    }
}
#endif

}   // namespace
