#pragma once
// Mouse cursors by number: the platform's built-in shapes (negative numbers, 0 the
// default) and a screen table of pictures installed under positive numbers.
#include <cstdint>
#include <map>
#include <string>

namespace vistrel {

using TCursor = int;
enum : TCursor {
    crDefault = 0,
    crNone = -1,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeNESW = -6,
    crSizeNS = -7,
    crSizeNWSE = -8,
    crSizeWE = -9,
    crUpArrow = -10,
    crHourGlass = -11,
    crDrag = -12,
    crNoDrop = -13,
    crMultiDrag = -16,
    crHandPoint = -21,
    crSizeAll = -22,
};

// A cursor picture in XPM form (one character per pixel; "None" is transparent) with
// its hot spot.
struct TCursorPicture {
    std::string Name;
    const char* const* Xpm = nullptr;
    int HotX = 0;
    int HotY = 0;
};

// The installed pictures by number (the platform's screen cursor table).
std::map<TCursor, TCursorPicture>& ScreenCursors();

} // namespace vistrel
