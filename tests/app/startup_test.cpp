// Start-up without a window: portable mode from the executable's name, the state file's
// reader with its clamps, and the fields that start-up builds.
#include "app/app.h"
#include "app_settings.h"
#include "base/os.h"
#include "tests/support/test_files.h"

#include "platform/window.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

namespace {

// Checks how start-up turns an executable name and an optional saved record into the settings and
// text fields of the global app. The helpers build records byte by byte and put them on disk, so
// the reader is tested against bytes that state_record did not produce. Some cases hand file
// contents straight to state_apply; others run startup_prepare and then look at app and
// main_arena. Because app is shared, each case that loads settings calls reset_settings first. The
// start-up cases split on expect_portable, so one run covers one side and skips the other.
void write_bytes(const std::string& path, const std::vector<u8>& bytes) {
    remove_file(path);
    // A fatal assertion ends only this helper, and GoogleTest allows it here because the helper
    // returns void; the calling test runs on, marked as failed.
    ASSERT_EQ(file_write_all(Str{path.size(), path.data()}, (u32)bytes.size(), bytes.data()), 0);
}

std::vector<u8> record(std::vector<s32> fields) {
    std::vector<u8> bytes;
    for (s32 f : fields) {
        // The unsigned copy keeps the bit pattern of a negative field, so -3 becomes the bytes FD
        // FF FF FF, lowest first.
        u32 v = (u32)f;
        for (int i = 0; i < 4; i++) bytes.push_back((u8)(v >> (8 * i)));
    }
    return bytes;
}

TEST(PortableMode, DetectedFromTheFileNameInAnyCase) {
    struct Case {
        const char* name;
        bool portable;
    } cases[] = {
        {"Calc-PORTABLE.exe", true},  {"myportablecalc.exe", true}, {"portable", true},
        {"PoRtAbLe.exe", true},       {"Tallywick.exe", false},     {"portabl.exe", false},
        {"portabl", false},           {"", false},                  {"port able.exe", false},
        {"xxportablxportable", true}, {"P0RTABLE.exe", false},
    };
    // The name "xxportablxportable" needs a search that starts again after a near match: "portabl"
    // fails at the x, and the full word follows later.
    for (const Case& c : cases) EXPECT_EQ(name_is_portable(str_from_cstr(c.name)), c.portable) << c.name;
}

TEST(StateFile, ReaderAppliesTheFieldsWithTheirClamps) {
    struct Expect {
        s32 x, y, width, height, precision;
    };
    // What reset_settings must leave in app, and so what a row shows when its record is refused.
    const Expect defaults = {SAVED_CENTRE, SAVED_CENTRE, 500, 110, 50};
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        Expect expect;
    };
    // 24 bytes of valid record plus 40 of filler make 64; the filler must not reach any field.
    std::vector<u8> longer = record({1, 10, 20, 640, 480, 7});
    for (int i = 0; i < 40; i++) longer.push_back(0xEE);
    // Width and height are raised to at least 100 and precision to at least 0, while x and y pass
    // through unchanged, even at -32000. Short files count on the zeros after the contents: the
    // bytes 1, 0, 0 read as version 1 with every other field 0, which gives position 0,0, size 100
    // by 100 and precision 0.
    std::vector<Case> cases = {
        {"24 bytes", record({1, 200, 150, 640, 480, 12}), {200, 150, 640, 480, 12}},
        {"clamps", record({1, 200, 150, 50, 60, -3}), {200, 150, 100, 100, 0}},
        {"minimised window", record({1, -32000, -32000, 0, 0, 50}), {-32000, -32000, 100, 100, 50}},
        {"version 2", record({2, 200, 150, 640, 480, 12}), defaults},
        {"version 0", record({0, 200, 150, 640, 480, 12}), defaults},
        {"4 bytes holding 1", record({1}), {0, 0, 100, 100, 0}},
        {"empty", {}, defaults},
        {"3 bytes, version 1 through the zero padding", {1, 0, 0}, {0, 0, 100, 100, 0}},
        {"3 bytes, version 2", {2, 0, 0}, defaults},
        {"longer than 24", longer, {10, 20, 640, 480, 7}},
        {"INT_MAX x centres", record({1, SAVED_CENTRE, 300, 500, 110, 50}), {SAVED_CENTRE, 300, 500, 110, 50}},
        {"INT_MAX fields", record({1, 2147483647, 2147483647, 2147483647, 2147483647, 2147483647}),
         {2147483647, 2147483647, 2147483647, 2147483647, 2147483647}},
        {"INT_MIN fields", record({1, -2147483647 - 1, 5, -2147483647 - 1, 100, -2147483647 - 1}),
         {-2147483647 - 1, 5, 100, 100, 0}},
    };
    std::string path = beside_exe("state-reader-test.state");
    for (const Case& c : cases) {
        // Without this, a refused record would leave the previous row's values in place and the
        // comparison with the defaults would mean nothing.
        reset_settings();
        write_bytes(path, c.bytes);
        Str contents = file_read_all(Str{path.size(), path.data()});
        // Holds for the empty row too: an existing file of no bytes must come back with a non-null
        // pointer.
        ASSERT_NE(contents.data, nullptr) << c.what;
        state_apply(contents);
        file_free(&contents);
        EXPECT_EQ(app.saved_x, c.expect.x) << c.what;
        EXPECT_EQ(app.saved_y, c.expect.y) << c.what;
        EXPECT_EQ(app.saved_width, c.expect.width) << c.what;
        EXPECT_EQ(app.saved_height, c.expect.height) << c.what;
        EXPECT_EQ(app.saved_precision, c.expect.precision) << c.what;
        // Only an applied file keeps the first-run size from being scaled.
        bool applied = !c.bytes.empty() && c.bytes[0] == 1;
        // The first byte is the low byte of the version, which is enough here because the rows use
        // only versions 0, 1 and 2.
        EXPECT_EQ(app.saved_from_file, applied) << c.what;
    }
    remove_file(path);
}

TEST(StateFile, RecordIsSixLittleEndianIntegers) {
    u8 out[STATE_RECORD_SIZE];
    state_record(out, 200, -150, 500, 110, 1234);
    // Fixes the layout as version 1, x, y, width, height, precision. The -150 must come out as 6A
    // FF FF FF and 1234 as D2 04 00 00.
    EXPECT_EQ(std::vector<u8>(out, out + 24), record({1, 200, -150, 500, 110, 1234}));
}

// Start-up as the program runs it, with a state file (or none) beside the executable.
TEST(Startup, BuildsTheFieldsFromTheSettings) {
    // An executable with a portable name ignores the state file, so the rows that load one could
    // not pass there.
    if (expect_portable()) GTEST_SKIP() << "covered by PortableCopy";
    struct Case {
        const char* what;
        bool with_file;
        std::vector<u8> bytes;
        const char* precision_text;
        s32 width, height, x;
    } cases[] = {
        {"first run", false, {}, "50", 500, 110, SAVED_CENTRE},
        {"clamped file", true, record({1, 200, 150, 50, 60, -3}), "0", 100, 100, 200},
        {"precision 1234", true, record({1, 5, 6, 700, 300, 1234}), "1234", 700, 300, 5},
        {"version 2", true, record({2, 5, 6, 700, 300, 1234}), "50", 500, 110, SAVED_CENTRE},
    };
    std::string path = state_file_path();
    for (const Case& c : cases) {
        reset_settings();
        // Clears what an earlier row or an aborted run left, so that the first-run row really
        // finds no file.
        remove_file(path);
        if (c.with_file) write_bytes(path, c.bytes);
        ASSERT_TRUE(startup_prepare()) << c.what;
        EXPECT_FALSE(app.portable_mode);
        // The text is made from the clamped value: -3 in the file becomes 0 and shows as "0".
        EXPECT_STREQ(app.precision_field.data, c.precision_text) << c.what;
        EXPECT_EQ(app.precision_field.capacity, 128u);
        EXPECT_STREQ(app.expression_field.data, "100/(40+7)");
        EXPECT_EQ(app.expression_field.length, 10u);
        EXPECT_EQ(app.expression_field.capacity, 1024u);
        EXPECT_EQ(app.result_field.length, 0u);
        EXPECT_STREQ(app.result_field.data, "");
        EXPECT_EQ(app.result_field.capacity, 1024u);
        EXPECT_EQ(app.precision_value, app.saved_precision);
        EXPECT_EQ(app.saved_width, c.width) << c.what;
        EXPECT_EQ(app.saved_height, c.height) << c.what;
        EXPECT_EQ(app.saved_x, c.x) << c.what;
        EXPECT_EQ(main_arena.reserved, 1ull << 30);
        // Only a lower bound, since the committed part may be larger than 1 MiB, whereas the
        // reservation must be exactly 1 GiB.
        EXPECT_GE(main_arena.committed, 1ull << 20);
    }
    remove_file(path);
}

// This exe copied to a name holding "portable": the state file is not read.
TEST(Startup, PortableCopyIgnoresTheStateFile) {
    if (!expect_portable()) GTEST_SKIP() << "runs from the portable copy";
    std::string path = state_file_path();
    // Position, width and precision all differ from the defaults, so reading this record by
    // mistake would show in the checks below.
    write_bytes(path, record({1, 200, 150, 640, 480, 7}));
    reset_settings();
    ASSERT_TRUE(startup_prepare());
    EXPECT_TRUE(app.portable_mode);
    EXPECT_STREQ(app.precision_field.data, "50");
    EXPECT_EQ(app.saved_x, SAVED_CENTRE);
    EXPECT_EQ(app.saved_width, 500);
    remove_file(path);
}


// A valid record at the head of a 4 GiB file, the rest a hole: read like a 24-byte file, on
// both systems (only the record's bytes are read).
TEST(Startup, HugeStateFileIsReadByItsRecord) {
    if (expect_portable()) GTEST_SKIP() << "covered by PortableCopy";
    std::string path = state_file_path();
    std::vector<u8> head = record({1, 210, 160, 640, 300, 9});
    // The size is 4294967296 + 24, which does not fit in 32 bits; the length has to be handled as
    // 64 bits or bounded before it is narrowed.
    ASSERT_TRUE(make_sparse_file(path, std::string(head.begin(), head.end()), (4ull << 30) + 24));
    reset_settings();
    ASSERT_TRUE(startup_prepare());
    EXPECT_EQ(app.saved_x, 210);
    EXPECT_EQ(app.saved_width, 640);
    EXPECT_EQ(app.saved_precision, 9);
    EXPECT_STREQ(app.precision_field.data, "9");
    remove_file(path);
}

#ifndef _WIN32
// remember.state as something other than a regular file: start-up neither blocks nor reads it
// (the defaults stay), a save leaves it as it is; a link to a regular file works as the file.
TEST(Startup, StateFileOfAnotherKindCountsAsNone) {
    if (expect_portable()) GTEST_SKIP() << "covered by PortableCopy";
    std::string path = state_file_path();
    std::string target = path + ".target";
    const struct {
        const char* what;
        int kind;   // 0 FIFO, 1 directory, 2 link to /dev/zero, 3 link to a regular file
        bool applied;
    } cases[] = {{"FIFO", 0, false}, {"directory", 1, false}, {"link to /dev/zero", 2, false},
                 {"link to a regular file", 3, true}};
    std::vector<u8> bytes = record({1, 20, 30, 400, 200, 6});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes whatever kind of object the last row made. For a link, rm takes away the link
        // itself and not what it points to.
        ASSERT_EQ(system(("rm -rf '" + path + "' '" + target + "'").c_str()), 0);
        // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
        // hang start-up here.
        if (c.kind == 0) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (c.kind == 1) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        }
        // /dev/zero never reaches an end, so a reader that followed the link and read to the end
        // would not return.
        if (c.kind == 2) {
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        }
        if (c.kind == 3) {
            write_bytes(target, bytes);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        }
        reset_settings();
        ASSERT_TRUE(startup_prepare());
        EXPECT_EQ(app.saved_x, c.applied ? 20 : SAVED_CENTRE);
        EXPECT_EQ(app.saved_width, c.applied ? 400 : 500);
        EXPECT_STREQ(app.precision_field.data, c.applied ? "6" : "50");

        struct stat before = {};
        // lstat describes the link itself, where stat would describe its target; the check after
        // the save can therefore tell a kept link from one replaced by a regular file.
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        // A window filled in by hand: the save is given its client position and size without a
        // real window being opened.
        Window window = {};
        window.flags = WINDOW_ALIVE;
        window.client_x = 5;
        window.client_y = 6;
        window.client_width = 300;
        window.client_height = 120;
        state_save(&window, 8);
        arena_reset(&main_arena);
        struct stat after = {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (c.applied) {
            u8 saved[STATE_RECORD_SIZE];
            // Every field after the version differs from the record loaded above (20, 30, 400,
            // 200, 6), so a save that wrote nothing would fail here.
            state_record(saved, 5, 6, 300, 120, 8);
            // The length is passed because the record holds zero bytes; a C string would end after
            // the first byte of the version.
            EXPECT_EQ(read_whole_file(target), std::string((const char*)saved, STATE_RECORD_SIZE));
        }
    }
    ASSERT_EQ(system(("rm -rf '" + path + "' '" + target + "'").c_str()), 0);
}
#endif

}  // namespace
