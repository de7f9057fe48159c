// The hint wrap and the word-break layout of hint texts.
#include <gtest/gtest.h>

#include "app/core/WrapHintText.h"

namespace vistrel {
namespace {

// Checks how WrapHintText cuts a text by number of characters and how WordBreakLines lays one out
// for a width measured in a font. Split undoes the wrap by cutting at each "\n\r" pair, so that
// the tests can compare whole pieces. What follows the last pair is added even when empty, so an
// empty text gives one empty line.
std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find("\n\r", pos);
        lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) return lines;
        pos = end + 2;
    }
}

// blankIndex counts from 0 and must be below length: index 479 is position 480.
std::string WithBlankAt(size_t length, size_t blankIndex) {
    std::string s(length, 'x');
    s[blankIndex] = ' ';
    return s;
}

struct TWrapCase {
    const char* Name;
    std::string Text;
    int Width;
    std::vector<std::string> Lines;
};

// The blank at a cut is dropped. With width 4, "abc defg" is cut at the blank in its first four
// characters, and the remaining "defg" fits as it is. In "abcd efgh" the rest starts with the
// blank, which yields an empty piece before "efgh".
TEST(WrapHintText, Table) {
    // expected lines worked out by hand from the wrap rule
    const TWrapCase cases[] = {
        {"1200 without blanks", std::string(1200, 'x'), 500,
         {std::string(500, 'x'), std::string(500, 'x'), std::string(200, 'x')}},
        {"600, blank at position 480", WithBlankAt(600, 479), 500, {std::string(479, 'x'), std::string(120, 'x')}},
        {"short", "Abrir pasta", 500, {"Abrir pasta"}},
        {"exactly the width", std::string(500, 'y'), 500, {std::string(500, 'y')}},
        {"untrimmed when short", "  a  ", 500, {"  a  "}},
        {"pieces trimmed", "ab cd ef gh", 4, {"ab", "cd", "ef", "gh"}},
        {"last piece of the full width is not cut", "abc defg", 4, {"abc", "defg"}},
        {"piece starting with a blank", "abcd efgh", 4, {"abcd", "", "efgh"}},
        {"width 0 leaves the text", "abc", 0, {"abc"}},
    };
    for (const TWrapCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Split(WrapHintText(c.Text, c.Width)), c.Lines);
    }
    // Checks the separator itself, line feed before carriage return, which Split takes for
    // granted.
    EXPECT_EQ(WrapHintText("aaaa bbbb", 5), "aaaa\n\rbbbb");
}

TEST(WrapHintText, OneMegabyte) {
    std::string text;
    while (text.size() < (1u << 20)) text += "palavra ";
    const std::vector<std::string> lines = Split(WrapHintText(text, 500));
    // The text is 1048576 characters long, and at no more than 500 a line it needs at least 2098
    // lines.
    EXPECT_GT(lines.size(), 2000u);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 500u);
}

TEST(WordBreakLines, BreaksAndWraps) {
    TFont font;
    // Measured rather than fixed, so the cases hold for whatever font is present: w just fits both
    // words and w - 1 forces the break.
    const int w = TextWidth(font, "aaa bbb");
    // Either order of carriage return and line feed counts as one break, but two line feeds give
    // an empty line between. A word wider than the limit stays whole.
    struct TCase {
        const char* Text;
        int MaxWidth;
        std::vector<std::string> Lines;
    } cases[] = {
        {"aaa bbb", w, {"aaa bbb"}},
        {"aaa bbb", w - 1, {"aaa", "bbb"}},
        {"aaa\n\rbbb", 10000, {"aaa", "bbb"}},
        {"aaa\r\nbbb", 10000, {"aaa", "bbb"}},
        {"aaa\n\nbbb", 10000, {"aaa", "", "bbb"}},
        {"aaa\rbbb", 10000, {"aaa", "bbb"}},
        {"averyveryverylongword x", 5, {"averyveryverylongword", "x"}},
        {"", 100, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(WordBreakLines(font, c.Text, c.MaxWidth), c.Lines);
    }
}

} // namespace
} // namespace vistrel
