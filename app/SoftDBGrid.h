#pragma once
// TSoftDBGrid: a data grid (QTableView) that stripes its rows by record number.
// Colours are Windows colour values (0x00BBGGRR).
#include <cstdint>

#include <QTableView>

namespace vistrel {

class TSoftDBGrid : public QTableView {
public:
    explicit TSoftDBGrid(QWidget* parent = nullptr);

    bool GetAlternateColor() const { return alternateColor_; }
    uint32_t GetColorLow() const { return colorLow_; }
    uint32_t GetColorHigh() const { return colorHigh_; }
    // Each setter repaints on a change.
    void SetAlternateColor(bool value);
    void SetColorLow(uint32_t value);
    void SetColorHigh(uint32_t value);

    // Whole-row selection (the grid's row-select option).
    bool RowSelect() const { return selectionBehavior() == QAbstractItemView::SelectRows; }

    static constexpr uint32_t DefaultColorLow = 14936544;   // red 224, green 233, blue 227
    static constexpr uint32_t DefaultColorHigh = 15790322;  // red 242, green 240, blue 240

private:
    bool alternateColor_ = false;
    uint32_t colorLow_ = DefaultColorLow;
    uint32_t colorHigh_ = DefaultColorHigh;
};

QColor WindowsColorToQColor(uint32_t color);

} // namespace vistrel
