/*
 * Two ways to break a hint text. WrapHintText counts characters and returns one string with the
 * breaks written in, while WordBreakLines measures words in a font and returns separate lines.
 * WordBreakLines first splits at the line breaks already in the text, then passes each stretch to
 * BreakLine, which appends one or more lines to the shared list.
 */
#include "app/core/WrapHintText.h"

#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::string WrapHintText(std::string_view text, int width) {
    if (width < 1 || text.size() <= size_t(width)) return std::string(text);
    const size_t w = size_t(width);
    std::string result;
    size_t pos = 0;
    while (pos < text.size()) {
        if (pos > 0) result += "\n\r";
        std::string_view piece = text.substr(pos, w);
        // With width 6, "one two three" gives "one tw", cut back to "one ", then "two th", cut to
        // "two ", then "three", which is last and stays uncut.
        if (piece.size() == w && pos + w < text.size()) {
            const size_t blank = piece.rfind(' ');
            if (blank != std::string_view::npos) piece = piece.substr(0, blank + 1);
        }
        // Advances by the untrimmed length, so blanks lost in trimming are still consumed. A cut
        // piece keeps at least its blank, so the loop always moves forward.
        pos += piece.size();
        result += Trim(piece);
    }
    return result;
}

namespace {

void BreakLine(const TFont& font, std::string_view line, int maxWidth, int blankWidth,
               std::vector<std::string>& lines) {
    std::string current;
    int currentWidth = 0;
    size_t pos = 0;
    bool first = true;
    // The <= lets an empty line through once, as an empty word, so a blank line in the text still
    // yields a line.
    while (pos <= line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view word = line.substr(pos, end - pos);
        const int wordWidth = TextWidth(font, word);
        if (first) {
            current = word;
            currentWidth = wordWidth;
            first = false;
        } else if (int64_t(currentWidth) + blankWidth + wordWidth <= maxWidth || current.empty()) {
            current += ' ';
            current += word;
            currentWidth += blankWidth + wordWidth;
        } else {
            lines.push_back(std::move(current));
            current = word;
            currentWidth = wordWidth;
        }
        pos = end + 1;
    }
    lines.push_back(std::move(current));
}

} // namespace

std::vector<std::string> WordBreakLines(const TFont& font, std::string_view text, int maxWidth) {
    std::vector<std::string> lines;
    const int blankWidth = TextWidth(font, " ");
    size_t pos = 0;
    for (;;) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        BreakLine(font, text.substr(pos, end - pos), maxWidth, blankWidth, lines);
        if (end == text.size()) break;
        // CR LF and LF CR are one break
        pos = end + 1;
        // Skips the second character only when it differs from the first: CR LF counts once, LF LF
        // twice and so leaves an empty line between.
        if (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n') && text[pos] != text[end]) ++pos;
    }
    return lines;
}

} // namespace vistrel
