#include "draw/draw.h"
#include <gtest/gtest.h>
TEST(Draw, Placeholder) {}
