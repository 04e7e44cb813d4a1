// The translation unit that compiles the test framework's headers once, for
// every test program to use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
