// Files, paths, clock and console output, through the same table on both targets: files are
// made beside the test executable, so under Wine they take real Windows paths.
#include "base/base.h"
#include "base/os.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

std::string text_of(Str s) { return std::string(s.data, s.length); }

Str path_str(const std::string& s) { return Str{s.size(), s.data()}; }

std::string make_bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++) bytes[i] = (char)('a' + i % 26);
    return bytes;
}

TEST(Files, ReadAllPadsTheContentWithZeros) {
    struct Case {
        size_t size;
        size_t zeros;   // ((size + 1) mod 64) + 64
    } cases[] = {{0, 65}, {24, 89}, {62, 127}, {63, 64}, {64, 65}, {1000, 105}};
    for (const Case& c : cases) {
        std::string path = beside_exe("read-test.bin");
        std::string bytes = make_bytes(c.size);
        ASSERT_EQ(file_write_all(path_str(path), (u32)bytes.size(), bytes.data()), 0);
        Str contents = file_read_all(path_str(path));
        ASSERT_NE(contents.data, nullptr) << c.size;
        EXPECT_EQ(contents.length, c.size);
        EXPECT_EQ(text_of(contents), bytes);
        // Under AddressSanitizer a block shorter than content + padding fails right here.
        for (size_t i = 0; i < c.zeros; i++) ASSERT_EQ(contents.data[c.size + i], 0) << c.size << " +" << i;
        file_free(&contents);
        EXPECT_EQ(contents.data, nullptr);
        EXPECT_EQ(contents.length, 0u);
        remove_file(path);
    }
}

TEST(Files, MissingFileReadsAsNothingAndLeavesTheErrorSlot) {
    last_error_code = 12345;
    Str contents = file_read_all(path_str(beside_exe("no such file.state")));
    EXPECT_EQ(contents.data, nullptr);
    EXPECT_EQ(contents.length, 0u);
    EXPECT_EQ(last_error_code, 12345u);
    file_free(&contents);   // freeing nothing is harmless
}

TEST(Files, WriteAllNeverTruncatesAndCreatesWhenMissing) {
    std::string path = beside_exe("write-test.bin");
    remove_file(path);
    std::string first = make_bytes(24);
    ASSERT_EQ(file_write_all(path_str(path), 24, first.data()), 0);
    Str contents = file_read_all(path_str(path));
    EXPECT_EQ(text_of(contents), first);
    file_free(&contents);

    std::string hundred(100, '#');
    ASSERT_EQ(file_write_all(path_str(path), 100, hundred.data()), 0);
    ASSERT_EQ(file_write_all(path_str(path), 24, first.data()), 0);
    contents = file_read_all(path_str(path));
    EXPECT_EQ(text_of(contents), first + std::string(76, '#'));
    file_free(&contents);
    remove_file(path);

    EXPECT_EQ(file_write_all(path_str(beside_exe("no such dir/x.bin")), 24, first.data()), 1);
}

// A reader that needs a file's head reads no more than that, also from a file of more than
// 4 GiB (a 32-bit count would wrap) that is mostly a hole: the block holds the head alone.
TEST(Files, ReadHeadTakesAtMostTheLimit) {
    std::string path = beside_exe("read-head-test.bin");
    std::string head = make_bytes(24);
    const struct {
        u64 size, limit, want;
    } cases[] = {{24, 24, 24}, {23, 24, 23}, {0, 24, 0}, {100, 24, 24}, {100, 0, 0}, {(5ull << 30) + 7, 24, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        if (!make_sparse_file(path, head.substr(0, c.size < 24 ? c.size : 24), c.size)) {
            ADD_FAILURE() << "cannot make the file";
            continue;
        }
        Str contents = file_read_head(path_str(path), c.limit);
        ASSERT_NE(contents.data, nullptr);
        EXPECT_EQ(contents.length, c.want);
        std::string want = c.size <= 24 ? head.substr(0, c.want) : (head + std::string(76, '\0')).substr(0, c.want);
        EXPECT_EQ(text_of(contents), want);
        u64 zeros = ((c.want + 1) % 64) + 64;
        for (u64 i = 0; i < zeros; i++) ASSERT_EQ(contents.data[c.want + i], 0) << i;
        file_free(&contents);
    }
    remove_file(path);
}

#ifndef _WIN32
// Every kind of thing a path can name, read and written: only regular files (also through a
// link) are opened at all, so nothing blocks on a FIFO and no device is touched; a write over
// anything else leaves it as it was.
TEST(Files, OnlyRegularFilesAreReadOrWritten) {
    std::string root = beside_exe("file-kinds-test");
    ASSERT_EQ(system(("rm -rf '" + root + "' && mkdir -p '" + root + "/dir'").c_str()), 0);
    std::string regular = root + "/regular", fifo = root + "/fifo", socket_path = root + "/socket";
    std::string head = make_bytes(24);
    ASSERT_EQ(file_write_all(path_str(regular), 24, head.data()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(listener, (struct sockaddr*)&address, sizeof(address)), 0);
    const struct {
        const char* name;
        const char* link_to;   // null: made above
        bool regular;
    } cases[] = {
        {"regular", nullptr, true},
        {"dir", nullptr, false},
        {"fifo", nullptr, false},
        {"socket", nullptr, false},
        {"link-to-regular", "regular", true},
        {"link-to-dir", "dir", false},
        {"link-to-fifo", "fifo", false},
        {"link-to-socket", "socket", false},
        {"link-to-null", "/dev/null", false},
        {"link-to-zero", "/dev/zero", false},
        {"link-loop", "link-loop", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = root + "/" + c.name;
        if (c.link_to) {
            ASSERT_EQ(symlink(c.link_to, path.c_str()), 0);
        }
        struct stat before = {};
        bool existed = stat(path.c_str(), &before) == 0;
        Str contents = file_read_head(path_str(path), 24);
        EXPECT_EQ(contents.data != nullptr, c.regular);
        if (contents.data) {
            EXPECT_EQ(text_of(contents), head);
        }
        file_free(&contents);
        contents = file_read_all(path_str(path));
        EXPECT_EQ(contents.data != nullptr, c.regular);
        file_free(&contents);

        std::string other = make_bytes(30).substr(6);
        EXPECT_EQ(file_write_all(path_str(path), 24, other.data()), c.regular ? 0 : 1);
        struct stat after = {};
        EXPECT_EQ(stat(path.c_str(), &after) == 0, existed);
        if (existed) {
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        }
        if (c.regular) {
            EXPECT_EQ(read_whole_file(path), other);
            ASSERT_EQ(file_write_all(path_str(path), 24, head.data()), 0);
        }
    }
    // A link to nothing: the read finds no file, the write makes the file it points at.
    std::string dangling = root + "/dangling";
    ASSERT_EQ(symlink("made-by-write", dangling.c_str()), 0);
    EXPECT_EQ(file_read_head(path_str(dangling), 24).data, nullptr);
    EXPECT_EQ(file_write_all(path_str(dangling), 24, head.data()), 0);
    EXPECT_EQ(read_whole_file(root + "/made-by-write"), head);
    close(listener);
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}
#endif

TEST(Files, NonAsciiNamesRoundTrip) {
    std::string path = beside_exe("\xc3\xa9tat \xe2\x82\xac.state");
    std::string bytes = "caf\xc3\xa9";
    ASSERT_EQ(file_write_all(path_str(path), (u32)bytes.size(), bytes.data()), 0);
    Str contents = file_read_all(path_str(path));
    EXPECT_EQ(text_of(contents), bytes);
    file_free(&contents);
    remove_file(path);
}

TEST(Paths, DirectoryAndNameSplitTheExecutablePath) {
    Str dir = exe_directory();
    Str name = exe_file_name();
    ASSERT_GT(dir.length, 1u);
    EXPECT_EQ(dir.data[dir.length - 1], '/');
    EXPECT_EQ(dir.data[dir.length], 0);
    EXPECT_EQ(name.data[name.length], 0);
    EXPECT_EQ(text_of(dir).find('\\'), std::string::npos);
    EXPECT_EQ(text_of(name).find('/'), std::string::npos);
#ifdef _WIN32
    EXPECT_EQ(text_of(name), "base_tests.exe");
#else
    EXPECT_EQ(text_of(name), "base_tests");
#endif
    // Cached: the same block every time.
    EXPECT_EQ(exe_directory().data, dir.data);
    EXPECT_EQ(exe_file_name().data, name.data);

    // Set by the ctest entry that runs a copy of this exe from a folder with a space and a
    // non-ASCII letter in its name.
    // NOTE: the folder's name is spelt here, not passed in the environment, which Windows
    // hands over in the ANSI code page.
    if (getenv("TW_ODD_DIR")) {
        std::string suffix = "/dir \xc3\xa9t\xc3\xa9 x/";
        ASSERT_GE(dir.length, suffix.size());
        EXPECT_EQ(text_of(dir).substr(dir.length - suffix.size()), suffix);
    }
    // Set by the ctest entry that starts this exe as linked/base_tests_link: the directory and
    // the name are the real file's (checked above), not the link's.
    if (getenv("TW_LINKED")) {
        std::string real = "/tests/base/";
        ASSERT_GE(dir.length, real.size());
        EXPECT_EQ(text_of(dir).substr(dir.length - real.size()), real);
    }
}

#ifdef _WIN32
TEST(Paths, StateDirectoryIsBesideTheExecutable) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    EXPECT_EQ(text_of(state_directory(&arena, true)), text_of(exe_directory()));
}
#else
// The XDG rules: an absolute XDG_STATE_HOME, else HOME's .local/state; with create the
// missing folders are made, and a file in the way is a failure.
TEST(Paths, StateDirectoryFollowsXdgStateHome) {
    Arena arena = arena_init(1 << 20, 1 << 16);
    // NOTE: one folder per process: base_tests_through_link runs this table beside the same
    // executable, maybe at the same time.
    std::string root = beside_exe("state-dir-test-" + std::to_string(getpid()));
    std::string blocker = root + "/a-file", deep = root + "/deep/er";
    const char* saved_xdg = getenv("XDG_STATE_HOME");
    const char* saved_home = getenv("HOME");
    std::string xdg_copy = saved_xdg ? saved_xdg : "", home_copy = saved_home ? saved_home : "";
    const struct {
        const char* xdg;    // null: unset
        const char* home;   // null: unset
        bool create;
        std::string want;   // "" for {0, null}
    } cases[] = {
        {"/x/y", "/home/u", false, "/x/y/tallywick/"},
        {"x/y", "/home/u", false, "/home/u/.local/state/tallywick/"},
        {"", "/home/u", false, "/home/u/.local/state/tallywick/"},
        {nullptr, "/home/u", false, "/home/u/.local/state/tallywick/"},
        {nullptr, nullptr, false, ""},
        {nullptr, "relative", false, ""},
        {nullptr, root.c_str(), true, root + "/.local/state/tallywick/"},
        {deep.c_str(), nullptr, true, deep + "/tallywick/"},
        {blocker.c_str(), nullptr, true, ""},
    };
    ASSERT_EQ(system(("rm -rf '" + root + "' && mkdir -p '" + root + "' && touch '" + blocker + "'").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        if (c.xdg) setenv("XDG_STATE_HOME", c.xdg, 1); else unsetenv("XDG_STATE_HOME");
        if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
        Str dir = state_directory(&arena, c.create);
        EXPECT_EQ(dir.data ? text_of(dir) : "", c.want);
        if (c.create && dir.data) {
            EXPECT_EQ(access(dir.data, W_OK), 0);
        }
        arena_reset(&arena);
    }
    if (saved_xdg) setenv("XDG_STATE_HOME", xdg_copy.c_str(), 1); else unsetenv("XDG_STATE_HOME");
    if (saved_home) setenv("HOME", home_copy.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}
#endif

#ifndef _WIN32
TEST(VirtualMemory, FaultInMakesThePagesPresentAndKeepsTheirBytes) {
    const u64 size = 4 * VM_FAULT_STEP;
    u8* base = (u8*)vm_reserve(size);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(vm_commit(base, size), 0);
    u64 page = vm_page_size();
    u8* start = base + page;   // not at a step: the first range is a part of one
    memset(start, 0x5A, page);
    std::vector<unsigned char> present(size / page);
    ASSERT_EQ(mincore(base, size, present.data()), 0);
    if (present.back()) GTEST_SKIP() << "pages came in unasked";
    vm_fault_in(start, 2 * VM_FAULT_STEP, base + size);
    ASSERT_EQ(mincore(base, size, present.data()), 0);
#ifdef MADV_POPULATE_WRITE
    if (madvise(base, page, MADV_POPULATE_WRITE) == 0) {
        for (u64 i = 1; i < 2 * VM_FAULT_STEP / page + 1; i++) ASSERT_TRUE(present[i] & 1) << i;
    }
#endif
    for (u64 i = 0; i < page; i++) ASSERT_EQ(start[i], 0x5A);
    for (u64 i = page; i < 2 * VM_FAULT_STEP; i++) ASSERT_EQ(start[i], 0);
    // Whatever the page size chosen for the rest, it stays usable.
    memset(base + 3 * VM_FAULT_STEP, 1, VM_FAULT_STEP);
    EXPECT_EQ(base[size - 1], 1);
}
#endif

TEST(Clock, TicksConvertToMicroseconds) {
    clock_init();
    ASSERT_GT(perf_frequency, 0u);
    EXPECT_EQ(ticks_to_microseconds(perf_frequency), 1000000u);
    EXPECT_EQ(ticks_to_microseconds(0), 0u);
    u64 a = perf_counter();
    u64 b = perf_counter();
    EXPECT_LE(a, b);
}

// Runs print with standard output sent to a file; returns what reached it.
template <typename F>
std::string capture_stdout(F print) {
    std::string path = beside_exe("stdout-capture.txt");
    remove_file(path);
    fflush(stdout);
#ifdef _WIN32
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    print();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(file);
#else
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int saved = dup(1);
    dup2(file, 1);
    print();
    dup2(saved, 1);
    close(saved);
    close(file);
#endif
    Str contents = file_read_all(path_str(path));
    std::string text = contents.data ? text_of(contents) : std::string();
    file_free(&contents);
    remove_file(path);
    return text;
}

TEST(Console, PrintWritesTheWholeFormattedTextInChunks) {
    std::string long_text = make_bytes(3000);
    std::string out = capture_stdout([&] { console_print("[%s:%i] %s|%d", "main_init", 42, long_text.c_str(), -7); });
    EXPECT_EQ(out, "[main_init:42] " + long_text + "|-7");
    EXPECT_EQ(capture_stdout([] { console_print("%s", ""); }), "");
    std::string exact = make_bytes(1024);
    EXPECT_EQ(capture_stdout([&] { console_print("%s", exact.c_str()); }), exact);
}

// A report from a function of a known name; its line is kept for the check.
static int reported_line;
static void font_load_refusing(const char* why) {
    reported_line = __LINE__ + 1;
    REPORT("font refused: %s|%d\n", why, -7);
}

TEST(Console, ReportsNameTheirFunctionAndLine) {
    std::string long_text = make_bytes(2000);
    std::string out = capture_stdout([&] { font_load_refusing(long_text.c_str()); });
    EXPECT_EQ(out, "[font_load_refusing:" + std::to_string(reported_line) + "] font refused: " + long_text + "|-7\n");
}

TEST(Console, FormatTextCutsToTheCapacityAndEndsWithANul) {
    struct Case {
        u32 capacity;
        const char* expected;
    };
    const Case cases[] = {
        {64, "-2147483647 18446744073709551615 0"},
        {12, "-2147483647"},
        {2, "-"},
        {1, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        memset(out, 'x', sizeof out);
        u32 n = format_text(out, c.capacity, "%d %llu %d", -2147483647, 18446744073709551615ull, 0);
        EXPECT_EQ(std::string(out, n), c.expected) << c.capacity;
        EXPECT_EQ(out[n], 0) << c.capacity;
    }
}

TEST(Console, WriteSendsTheBytesUnchanged) {
    std::string bytes = std::string("a\0b\nc", 5);
    EXPECT_EQ(capture_stdout([&] { stdout_write(Str{bytes.size(), bytes.data()}); }), bytes);
}

//~ Paths

TEST(Paths, KeepDirectoryAndFileNameCutInPlace) {
    struct Case {
        const char* path;
        const char* directory;
        const char* name;
    } cases[] = {
        {"C:/Tools/Calc/calc.exe", "C:/Tools/Calc/", "calc.exe"},
        {"/calc", "/", "calc"},
        {"calc.exe", "calc.exe", "calc.exe"},
        {"C:/dir/", "C:/dir/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string a = c.path, b = c.path;
        Str dir = path_keep_directory(Str{a.size(), &a[0]});
        Str name = path_keep_file_name(Str{b.size(), &b[0]});
        EXPECT_EQ(std::string(dir.data, dir.length), c.directory) << c.path;
        EXPECT_EQ(dir.data[dir.length], 0) << c.path;
        EXPECT_EQ(std::string(name.data, name.length), c.name) << c.path;
        EXPECT_EQ(name.data[name.length], 0) << c.path;
    }
}

TEST(Paths, BesideTheExeJoinsTheDirectoryAndTheNameInTheArena) {
    Arena arena = arena_init(1 << 16, 1 << 12);
    ASSERT_NE(arena.base, nullptr);
    Str path = path_beside_exe(&arena, STR("remember.state"));
    ASSERT_NE(path.data, nullptr);
    EXPECT_EQ(text_of(path), text_of(exe_directory()) + "remember.state");
    EXPECT_EQ(path.data[path.length], 0);
    // A full arena gives no path at all.
    while (arena_push(&arena, 1024)) {
    }
    while (arena_push(&arena, 8)) {
    }
    EXPECT_EQ(path_beside_exe(&arena, STR("remember.state")).data, nullptr);
}

}  // namespace
