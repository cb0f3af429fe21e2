// The state file's writer: the 24-byte record over the start of "remember.state", never
// truncating, and nothing for a minimized window.
#include "app/app.h"
#include "base/os.h"
#include "platform/window.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case saves a Window with state_save and compares the whole file at state_file_path with
// bytes packed by state_record. The fixture fills that file with 40 '#' bytes first and removes it
// afterwards, so a truncated tail or a skipped write shows up in the comparison.
std::string state_path() { return state_file_path(); }

std::string read_state() { return read_whole_file(state_path()); }

// The expectation uses the program's own packing, so these cases check which values are saved and
// where they land, not the field layout.
std::string record_bytes(s32 x, s32 y, s32 w, s32 h, s32 p) {
    u8 record[STATE_RECORD_SIZE];
    state_record(record, x, y, w, h, p);
    return std::string((const char*)record, STATE_RECORD_SIZE);
}

class StateSave : public ::testing::Test {
protected:
    void SetUp() override {
        // The arena is shared by the whole process: the first case to find it without a base makes
        // it, and TearDown only resets it.
        if (!main_arena.base) main_arena = arena_init(1 << 20, 1 << 16);
        std::string path = state_path();
        // Start from a known longer file: the writer must keep what lies past its 24 bytes.
        std::string filler(40, '#');
        ASSERT_EQ(file_write_all(Str{path.size(), path.data()}, (u32)filler.size(), filler.data()), 0);
    }
    void TearDown() override {
        arena_reset(&main_arena);
        remove_file(state_path());
    }
};

TEST_F(StateSave, WritesTheClientRectangleAndPrecisionOverTheStart) {
    Window window = {};
    window.flags = WINDOW_ALIVE;
    window.client_x = 200;
    window.client_y = -150;
    window.client_width = 500;
    window.client_height = 110;
    state_save(&window, 1234);
    // 24 record bytes plus the 16 left of the filler make up the 40.
    EXPECT_EQ(read_state(), record_bytes(200, -150, 500, 110, 1234) + std::string(16, '#'));

    window.client_x = 7;
    state_save(&window, 0);
    EXPECT_EQ(read_state(), record_bytes(7, -150, 500, 110, 0) + std::string(16, '#'));
}

TEST_F(StateSave, AMinimizedWindowKeepsTheLastVisiblePlacement) {
    Window window = {};
    window.flags = WINDOW_ALIVE;
    window.client_x = 300;
    window.client_y = 200;
    window.client_width = 640;
    window.client_height = 480;
    state_save(&window, 50);
    std::string visible = read_state();

    window.client_x = -32000;
    window.client_y = -32000;
    window.client_width = 0;
    window.client_height = 0;
    // The flags still say WINDOW_ALIVE; only the position and the zero size, as Windows reports
    // for a minimized window, differ from the first save.
    state_save(&window, 50);
    EXPECT_EQ(read_state(), visible);
}

}  // namespace
