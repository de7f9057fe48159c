/*
 * Copies unreserved bytes and writes the others as a percent sign and two hex digits, byte by byte
 * without regard to the text's encoding.
 */
#include "platform/runtime/PercentEncode.h"

namespace vistrel {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

} // namespace

std::string PercentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so bytes from 0x80 up give table indexes 8..15 rather than negative ones.
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace vistrel
