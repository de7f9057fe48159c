// Where "Lista de imagens" opens. Oracle: the rule worked by hand on a maximised main
// window of 1280 x 1024 whose work area (below the menu bar and the two toolbar rows,
// above the status bar) is 0..1280 x 120..1000.
#include <gtest/gtest.h>

#include "app/core/ImageListPlacement.h"

namespace vistrel {
namespace {

TEST(ImageListPlacementTest, ClearOfTheMenuBarAndTheToolbars) {
    const TRect window{0, 0, 1280, 1024}, work{0, 120, 1280, 1000};
    const struct {
        const char* What;
        TRect List, Window, Work;
        TPoint Expected;
    } cases[] = {
        {"first show at the origin: over the menu bar", {0, 0, 573, 155}, window, work, {707, 120}},
        {"over the toolbar only", {600, 100, 1173, 255}, window, work, {707, 120}},
        {"inside the work area: where the user put it", {100, 300, 673, 455}, window, work, {100, 300}},
        {"at the work area's top right already", {707, 120, 1280, 275}, window, work, {707, 120}},
        {"over the status bar", {100, 950, 673, 1105}, window, work, {707, 120}},
        {"beside the main window (another screen)", {1300, 0, 1873, 155}, window, work, {1300, 0}},
        {"a work area narrower than the list", {0, 0, 573, 155}, window, {0, 120, 400, 1000}, {0, 120}},
        {"a toolbar docked at the left", {0, 300, 573, 455}, window, {40, 60, 1280, 1000}, {707, 60}},
        {"no work area", {0, 0, 573, 155}, window, {}, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageListPosition(c.List, c.Window, c.Work), c.Expected) << c.What;
}

} // namespace
} // namespace vistrel
