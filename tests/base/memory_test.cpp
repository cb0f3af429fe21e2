#include "base/base.h"
#include <gtest/gtest.h>
TEST(Arena, Smoke) { Arena a = arena_init(1 << 20, 4096); EXPECT_NE(arena_push(&a, 8), nullptr); }
