/*
 * Converts text between Windows-1252 and UTF-8 and prepares it for captions. Decoding goes through
 * NextCodePoint, which both the validity test and the conversion to file text use, so they agree
 * on what counts as broken.
 */
#include "dicom/view/ViewText.h"

#include <array>
#include <cstdint>

#include "platform/graphics/Fonts.h"

namespace vistrel {

namespace {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes are enough because the input comes from Cp1252ToUnicode, whose characters
        // lie below 0x10000. The euro sign U+20AC becomes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes one code point at text[i]; false (i moved past the bad byte) for broken UTF-8.
bool NextCodePoint(std::string_view text, size_t& i, char32_t& c) {
    uint8_t b = uint8_t(text[i++]);
    if (b < 0x80) {
        c = b;
        return true;
    }
    int n;
    // The smallest value that needs this many bytes; the final check uses it to refuse overlong
    // forms, so C0 80 (value 0, below 0x80) is broken.
    char32_t min;
    if ((b & 0xE0) == 0xC0) n = 1, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 2, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 3, c = b & 0x07, min = 0x10000;
    else return false;
    for (int k = 0; k < n; ++k) {
        // The byte that breaks a sequence is not consumed, so decoding resumes on it: E2 41
        // becomes "?A" in Utf8ToFileText.
        if (i >= text.size() || (uint8_t(text[i]) & 0xC0) != 0x80) return false;
        c = (c << 6) | (uint8_t(text[i++]) & 0x3F);
    }
    return c >= min && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Only bytes 0x80 to 0x9F need the reverse table, built on the first call; the other characters in
// the byte range keep their own value.
char UnicodeToCp1252(char32_t c) {
    static const auto table = [] {
        std::array<std::pair<char32_t, uint8_t>, 32> t{};
        for (int b = 0x80; b < 0xA0; ++b) t[size_t(b - 0x80)] = {Cp1252ToUnicode(uint8_t(b)), uint8_t(b)};
        return t;
    }();
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (auto [u, b] : table)
        if (u == c) return char(b);
    return '?';
}

} // namespace

std::string FileTextToUtf8(std::string_view fileText) {
    std::string out;
    out.reserve(fileText.size());
    for (char ch : fileText) AppendUtf8(out, Cp1252ToUnicode(uint8_t(ch)));
    return out;
}

std::string Utf8ToFileText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        out += NextCodePoint(utf8, i, c) ? UnicodeToCp1252(c) : '?';
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        if (!NextCodePoint(text, i, c)) return false;
    }
    return true;
}

std::string AnyTextToUtf8(std::string_view text) {
    // Plain ASCII and empty text pass as UTF-8. A lone Windows-1252 accented letter before an
    // ASCII one is broken UTF-8, so the whole text is converted.
    return IsValidUtf8(text) ? std::string(text) : FileTextToUtf8(text);
}

std::string EscapeMnemonics(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Going byte by byte is fine in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none equals '&'.
    for (char ch : utf8) {
        out += ch;
        if (ch == '&') out += '&';
    }
    return out;
}

std::string FileTextToCaption(std::string_view fileText) { return EscapeMnemonics(FileTextToUtf8(fileText)); }

} // namespace vistrel
