// Discovered with two labels and two environment entries (tests/support/CMakeLists.txt):
// the environment reaches the case, and check_test_properties.py reads the labels back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
}

TEST(TestPropertiesProbe, EveryEnvironmentEntryReachesTheCase) {
    EXPECT_EQ(Environment("VISTREL_PROBE_FIRST"), "1");
    EXPECT_EQ(Environment("VISTREL_PROBE_SECOND"), "two words");
}

TEST(TestPropertiesProbe, SecondCase) { SUCCEED(); }

}  // namespace
