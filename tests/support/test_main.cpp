// The main of every GoogleTest program: before any test runs it gives the process a home of its
// own under the build tree, and it carries the sanitizer options, so that a program run by hand
// from any folder behaves as under ctest and never touches the developer's files.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

// The sanitizers read these before main; the environment's ASAN_OPTIONS and UBSAN_OPTIONS still
// come after them and win. Allocation-failure tests need a null from a refused malloc, and a
// leak check at exit would report the blocks that live as long as the process on purpose.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// HOME and XDG_STATE_HOME point into "<program>.home" beside the program, so the state file
// (and anything else kept under the home) goes there instead of the developer's.
// NOTE: the Windows program keeps its state beside the executable, which is in the build tree
// already; nothing there derives from the user's profile.
static bool home_in_build_tree() {
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return false;
    exe[length] = 0;
    std::string home = std::string(exe) + ".home";
    std::string state = home + "/.local/state";
    for (const std::string& folder : {home, home + "/.local", state}) {
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return setenv("HOME", home.c_str(), 1) == 0 && setenv("XDG_STATE_HOME", state.c_str(), 1) == 0;
}
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
    if (!home_in_build_tree()) {
        fprintf(stderr, "no home of its own beside the test program: not running\n");
        return 1;
    }
#endif
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
