#include "draw/draw.h"
#include <gtest/gtest.h>
TEST(Draw, P2) {}
