#pragma once
// Hint texts: the wrap of long hints into lines, and the word-break layout the hint
// window measures and draws them with. Texts are 8-bit (Windows-1252), one byte a character.
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/Fonts.h"

namespace vistrel {

// Text unchanged when it is not longer than width characters. Otherwise pieces of width
// characters from the start; a piece that more text follows is cut after its last blank
// (kept whole when it has none); each piece trimmed; joined by line feed, carriage return.
std::string WrapHintText(std::string_view text, int width);

// The lines text is drawn in when it is word-wrapped into maxWidth pixels: a new line at
// each line break (CR, LF, CR LF or LF CR), and before a word that would pass maxWidth.
// A word wider than maxWidth keeps a line of its own.
std::vector<std::string> WordBreakLines(const TFont& font, std::string_view text, int maxWidth);

} // namespace vistrel
