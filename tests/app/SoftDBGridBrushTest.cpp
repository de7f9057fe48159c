// The striped grid's choice of brush per cell.
#include <gtest/gtest.h>

#include "app/core/SoftDBGridBrush.h"

using namespace vistrel;

namespace {

TEST(SoftDBGridBrush, StripesByRecordNumber) {
    using B = TGridCellBrush;
    struct Case {
        bool alternate;
        int record;
        bool current;
        bool rowSelect;
        bool highlighted;
        B brush;
    };
    const Case cases[] = {
        // alternate record current rowSelect highlighted -> brush
        {false, 1, false, true, false, B::Default},
        {false, 2, false, true, true, B::Default},
        {true, 1, false, true, false, B::ColorHigh},
        {true, 2, false, true, false, B::ColorLow},
        {true, 3, false, false, false, B::ColorHigh},
        {true, 40000, false, true, false, B::ColorLow},
        {true, 2, true, true, false, B::Default},   // the current row keeps the grid's colours
        {true, 3, true, true, true, B::Highlight},  // and shows the highlight when selected
        {true, 4, false, true, true, B::Highlight},
        {true, 4, false, false, true, B::ColorLow},  // without whole-row selection
    };
    for (const Case& c : cases)
        EXPECT_EQ(SoftDBGridCellBrush(c.alternate, c.record, c.current, c.rowSelect, c.highlighted), c.brush)
            << c.alternate << " " << c.record << " " << c.current << " " << c.rowSelect << " " << c.highlighted;
}

} // namespace
