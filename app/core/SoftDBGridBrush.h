#pragma once
// Which brush the striped data grid paints a cell with.
namespace vistrel {

enum class TGridCellBrush { Default, ColorHigh, ColorLow, Highlight };

// Off: the grid's own drawing. On: rows other than the current one are striped by
// record number (1-based; odd ColorHigh, even ColorLow); with whole-row selection a
// highlighted cell takes the highlight colour.
TGridCellBrush SoftDBGridCellBrush(bool alternateColor, int recordNumber, bool currentRow, bool rowSelect,
                                   bool highlighted);

} // namespace vistrel
