#pragma once
// The byte classes of names in the table-definition language: the scanner cuts names by
// them, and the remote tables check a name before it goes into an SQL text.
#include <string_view>

namespace vistrel {

// "A"-"Z", "a"-"z", "_" and every byte from 129 to 255 (GBK names) start a name.
constexpr bool IsIdentifierStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 129;
}

// A name goes on with those, ".", and "0"-"9".
constexpr bool IsIdentifierPart(unsigned char c) { return IsIdentifierStart(c) || c == '.' || (c >= '0' && c <= '9'); }

// A whole name: a start byte, then part bytes only.
constexpr bool IsIdentifier(std::string_view name) {
    if (name.empty() || !IsIdentifierStart(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name.substr(1))
        if (!IsIdentifierPart(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace vistrel
