#pragma once
// Texts between the data model (8-bit Windows-1252 file texts) and the user interface
// (UTF-8), over the raster layer's one Windows-1252 table (Cp1252ToUnicode).
#include <string>
#include <string_view>

namespace vistrel {

std::string FileTextToUtf8(std::string_view fileText);
// Characters without a Windows-1252 byte, and broken UTF-8, become '?'.
std::string Utf8ToFileText(std::string_view utf8);
bool IsValidUtf8(std::string_view text);
// A text of unknown origin (an exception message): kept when it is valid UTF-8,
// else read as Windows-1252.
std::string AnyTextToUtf8(std::string_view text);
// A menu or tab caption made from a file text: UTF-8 with every '&' doubled, so no
// character becomes a mnemonic.
std::string FileTextToCaption(std::string_view fileText);
std::string EscapeMnemonics(std::string_view utf8);

} // namespace vistrel
