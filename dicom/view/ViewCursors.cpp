/*
 * Keeps the viewer's cursor and mark pictures as compiled-in XPM data behind one name table.
 * LoadViewCursors puts the leading entries into the screen cursor table by position, while
 * LoadViewPicture looks an entry up by name and decodes it into a bitmap. Both rely on ReadHeader
 * to check the picture's first line before anything else is used.
 */
#include "dicom/view/ViewCursors.h"

#include <array>
#include <charconv>
#include <map>
#include <string>

namespace vistrel {

namespace {

#include "resources/cursors/hand.xpm"
#include "resources/cursors/hwrite.xpm"
#include "resources/cursors/imagelocked.xpm"
#include "resources/cursors/imageprrinted.xpm"
#include "resources/cursors/move.xpm"
#include "resources/cursors/move1.xpm"
#include "resources/cursors/move2.xpm"
#include "resources/cursors/movex.xpm"
#include "resources/cursors/movey.xpm"
#include "resources/cursors/penna.xpm"
#include "resources/cursors/resize.xpm"
#include "resources/cursors/roi.xpm"
#include "resources/cursors/window.xpm"
#include "resources/cursors/zoommeno.xpm"
#include "resources/cursors/zoompiu.xpm"

struct TNamedPicture {
    std::string_view Name;
    const char* const* Xpm;
};

// The cursors in their table order from 1778, then the marks.
constexpr std::array<TNamedPicture, 15> Pictures{{
    {"ZOOMMENO", zoommeno_xpm},
    {"ZOOMPIU", zoompiu_xpm},
    {"WINDOW", window_xpm},
    {"PENNA", penna_xpm},
    {"ROI", roi_xpm},
    {"HAND", hand_xpm},
    {"HWRITE", hwrite_xpm},
    {"MOVE2", move2_xpm},
    {"MOVEY", movey_xpm},
    {"MOVE1", move1_xpm},
    {"MOVEX", movex_xpm},
    {"MOVE", move_xpm},
    {"RESIZE", resize_xpm},
    {"IMAGEPRRINTED", imageprrinted_xpm},
    {"IMAGELOCKED", imagelocked_xpm},
}};
// Entry i of Pictures is installed as crZoomMeno + i, so HAND at index 5 becomes 1783, which is
// crHand. The order of the first 13 entries must therefore match the enum, and the marks must stay
// behind them.
constexpr int CursorCount = 13;

// "w h colours 1 [hotx hoty]" of our own pictures.
bool ReadHeader(const char* header, int (&v)[6]) {
    std::string_view s(header);
    int n = 0;
    size_t i = 0;
    while (i < s.size() && n < 6) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i >= s.size()) break;
        auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v[n]);
        if (ec != std::errc()) return false;
        i = size_t(end - s.data());
        ++n;
    }
    // Four numbers mean no hot spot: "32 32 3 1" gives a hot spot of 0, 0. Five numbers are
    // refused, since a hot spot needs both coordinates.
    if (n == 4) v[4] = v[5] = 0;
    return n == 4 || n == 6;
}

} // namespace

const char* const* ViewPictureXpm(std::string_view name) {
    for (const TNamedPicture& p : Pictures)
        if (p.Name == name) return p.Xpm;
    return nullptr;
}

void LoadViewCursors() {
    for (int i = 0; i < CursorCount; ++i) {
        int v[6];
        const char* const* xpm = Pictures[size_t(i)].Xpm;
        // A header that does not parse skips this cursor and leaves its table entry as it was.
        if (!ReadHeader(xpm[0], v)) continue;
        ScreenCursors()[crZoomMeno + i] = TCursorPicture{std::string(Pictures[size_t(i)].Name), xpm, v[4], v[5]};
    }
}

bool LoadViewPicture(std::string_view name, TPlmBitmap32& bitmap) {
    const char* const* xpm = ViewPictureXpm(name);
    int v[6];
    // Pixels are looked up by a single character, so other character widths are refused.
    if (!xpm || !ReadHeader(xpm[0], v) || v[3] != 1) return false;
    const int w = v[0], h = v[1], colours = v[2];
    std::map<char, TColor32> table;
    for (int c = 0; c < colours; ++c) {
        std::string_view line(xpm[1 + c]);
        if (line.size() < 4) return false;
        // The first four characters are the key, a space, "c" and a space: ". c #FF0000" gives key
        // '.' and value "#FF0000", stored as 0xFFFF0000.
        std::string_view value = line.substr(4);
        // A value that is not # with six digits, such as "None", stays 0 and so transparent.
        TColor32 colour = 0;
        if (value.size() == 7 && value[0] == '#') {
            uint32_t rgb = 0;
            std::from_chars(value.data() + 1, value.data() + 7, rgb, 16);
            colour = 0xFF000000u | rgb;
        }
        table[line[0]] = colour;
    }
    // Drawn aside and moved into bitmap at the end, so an exception on the way leaves the caller's
    // picture intact.
    TPlmBitmap32 result(w, h);
    for (int y = 0; y < h; ++y) {
        std::string_view row(xpm[1 + colours + y]);
        for (int x = 0; x < w && x < int(row.size()); ++x) {
            auto it = table.find(row[size_t(x)]);
            result.ScanLine(y)[x] = it == table.end() ? 0 : it->second;
        }
    }
    bitmap = std::move(result);
    return true;
}

} // namespace vistrel
