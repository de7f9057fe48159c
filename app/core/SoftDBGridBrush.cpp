/*
 * Chooses a cell's brush by a chain of tests in which the first match wins.
 */
#include "app/core/SoftDBGridBrush.h"

namespace vistrel {

TGridCellBrush SoftDBGridCellBrush(bool alternateColor, int recordNumber, bool currentRow, bool rowSelect,
                                   bool highlighted) {
    if (!alternateColor) return TGridCellBrush::Default;
    // Tested before currentRow, so a highlighted cell of the current row still gets Highlight.
    if (rowSelect && highlighted) return TGridCellBrush::Highlight;
    if (currentRow) return TGridCellBrush::Default;
    return recordNumber % 2 != 0 ? TGridCellBrush::ColorHigh : TGridCellBrush::ColorLow;
}

} // namespace vistrel
