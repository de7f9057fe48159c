#pragma once
// The screen-layout window's presets and the bounds of its row and column fields.
#include <array>
#include <cstddef>

namespace vistrel {

struct TLayoutPreset {
    int Rows = 1;
    int Columns = 1;
};

// By the preset buttons' Tag (0-8), the same for series and images.
inline constexpr std::array<TLayoutPreset, 9> ScreenLayoutPresets = {{
    {1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 4}, {4, 2}, {4, 4}, {4, 6}, {4, 8},
}};

// The rows and columns a field accepts: a typed 1000 x 1000 would make a million grids
// or panes; the largest preset has 8 columns.
inline constexpr int ScreenLayoutMinimum = 1;
inline constexpr int ScreenLayoutMaximum = 8;

// The preset of a Tag; Tags outside the table give 1 x 1.
TLayoutPreset ScreenLayoutPreset(int tag);

} // namespace vistrel
