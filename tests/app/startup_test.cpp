// Start-up without a window: portable mode from the executable's name, the state file's
// reader with its clamps, and the fields that start-up builds.
#include "app/app.h"
#include "app_settings.h"
#include "base/os.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

void write_bytes(const std::string& path, const std::vector<u8>& bytes) {
    remove_file(path);
    ASSERT_EQ(file_write_all(Str{path.size(), path.data()}, (u32)bytes.size(), bytes.data()), 0);
}

std::vector<u8> record(std::vector<s32> fields) {
    std::vector<u8> bytes;
    for (s32 f : fields) {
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
    for (const Case& c : cases) EXPECT_EQ(name_is_portable(str_from_cstr(c.name)), c.portable) << c.name;
}

TEST(StateFile, ReaderAppliesTheFieldsWithTheirClamps) {
    struct Expect {
        s32 x, y, width, height, precision;
    };
    const Expect defaults = {SAVED_CENTRE, SAVED_CENTRE, 500, 110, 50};
    struct Case {
        const char* what;
        std::vector<u8> bytes;
        Expect expect;
    };
    std::vector<u8> longer = record({1, 10, 20, 640, 480, 7});
    for (int i = 0; i < 40; i++) longer.push_back(0xEE);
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
        reset_settings();
        write_bytes(path, c.bytes);
        Str contents = file_read_all(Str{path.size(), path.data()});
        ASSERT_NE(contents.data, nullptr) << c.what;
        state_apply(contents);
        file_free(&contents);
        EXPECT_EQ(saved_x, c.expect.x) << c.what;
        EXPECT_EQ(saved_y, c.expect.y) << c.what;
        EXPECT_EQ(saved_width, c.expect.width) << c.what;
        EXPECT_EQ(saved_height, c.expect.height) << c.what;
        EXPECT_EQ(saved_precision, c.expect.precision) << c.what;
        // Only an applied file keeps the first-run size from being scaled.
        bool applied = !c.bytes.empty() && c.bytes[0] == 1;
        EXPECT_EQ(saved_from_file, applied) << c.what;
    }
    remove_file(path);
}

TEST(StateFile, RecordIsSixLittleEndianIntegers) {
    u8 out[STATE_RECORD_SIZE];
    state_record(out, 200, -150, 500, 110, 1234);
    EXPECT_EQ(std::vector<u8>(out, out + 24), record({1, 200, -150, 500, 110, 1234}));
}

// Start-up as the program runs it, with a state file (or none) beside the executable.
TEST(Startup, BuildsTheFieldsFromTheSettings) {
    if (getenv("TW_EXPECT_PORTABLE")) GTEST_SKIP() << "covered by PortableCopy";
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
        remove_file(path);
        if (c.with_file) write_bytes(path, c.bytes);
        ASSERT_TRUE(startup_prepare()) << c.what;
        EXPECT_FALSE(portable_mode);
        EXPECT_STREQ(precision_field.data, c.precision_text) << c.what;
        EXPECT_EQ(precision_field.capacity, 128u);
        EXPECT_STREQ(expression_field.data, "100/(40+7)");
        EXPECT_EQ(expression_field.length, 10u);
        EXPECT_EQ(expression_field.capacity, 1024u);
        EXPECT_EQ(result_field.length, 0u);
        EXPECT_STREQ(result_field.data, "");
        EXPECT_EQ(result_field.capacity, 1024u);
        EXPECT_EQ(precision_value, saved_precision);
        EXPECT_EQ(saved_width, c.width) << c.what;
        EXPECT_EQ(saved_height, c.height) << c.what;
        EXPECT_EQ(saved_x, c.x) << c.what;
        EXPECT_EQ(main_arena.reserved, 1ull << 30);
        EXPECT_GE(main_arena.committed, 1ull << 20);
    }
    remove_file(path);
}

// This exe copied to a name holding "portable": the state file is not read.
TEST(Startup, PortableCopyIgnoresTheStateFile) {
    if (!getenv("TW_EXPECT_PORTABLE")) GTEST_SKIP() << "runs from the portable copy";
    std::string path = state_file_path();
    write_bytes(path, record({1, 200, 150, 640, 480, 7}));
    reset_settings();
    ASSERT_TRUE(startup_prepare());
    EXPECT_TRUE(portable_mode);
    EXPECT_STREQ(precision_field.data, "50");
    EXPECT_EQ(saved_x, SAVED_CENTRE);
    EXPECT_EQ(saved_width, 500);
    remove_file(path);
}

}  // namespace
