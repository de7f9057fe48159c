/*
 * Checks which names pass as SQL identifiers: one test holds the start and continuation classes
 * against ranges for single bytes, the other tries whole names, where the position of a character
 * counts as well.
 */
#include "dicom/tables/SqlIdentifiers.h"

#include <gtest/gtest.h>

#include <string>

#include "dicom/tables/GbkTexts.h"

namespace vistrel {
namespace {

// Oracle: the scanner's start and continuation classes, written out as ranges.
TEST(SqlIdentifiers, EveryByteInItsClass) {
    auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
    // The counter is an int, because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const bool start = in(b, 'A', 'Z') || in(b, 'a', 'z') || b == '_' || in(b, 129, 255);
        EXPECT_EQ(IsIdentifierStart(static_cast<unsigned char>(b)), start);
        EXPECT_EQ(IsIdentifierPart(static_cast<unsigned char>(b)), start || b == '.' || in(b, '0', '9'));
        EXPECT_EQ(IsIdentifier(std::string(1, char(b))), start);
    }
}

TEST(SqlIdentifiers, WholeNames) {
    // "\x80" "A" is split because the hex escape would otherwise take the A as a further digit;
    // the length 3 keeps the zero byte inside the last name.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"STUDYUID", true},
        {"a.b_1", true},
        {"_x9", true},
        {GbkImageIndexTable, true},
        {GbkTableGroupName, true},
        {std::string("P_") + GbkDefaultPlugin, true},
        {"\x80" "A", false},  // 128 is no letter
        {"", false},
        {" ", false},
        {"A B", false},
        {"O'Brien", false},
        {"A\"", false},
        {"A;", false},
        {"A--", false},
        {"--", false},
        {"1a", false},
        {".a", false},
        {"a\n", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsIdentifier(c.name), c.valid);
    }
}

} // namespace
} // namespace vistrel
