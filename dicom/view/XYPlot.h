#pragma once
// A small XY plot: a field inside four axes whose ranges follow the data, tick labels on
// the left and bottom axes in a number format, grids, and line series drawn as lines
// through their points with an ellipse mark at each point.
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Controls.h"

namespace vistrel {

class TXYPlot;

// One series: points in plot units. Changes repaint the plot that holds it.
class TXYLine {
public:
    TXYLine() = default;
    TXYLine(const TXYLine&) = delete;
    TXYLine& operator=(const TXYLine&) = delete;

    void AddXY(double x, double y);
    void Clear();
    int Count() const { return int(points_.size()); }
    const std::vector<TFloatPoint>& Points() const { return points_; }

    TColor32 LineColor = clBlack32;
    bool ShowLine = true;
    bool ShowPoints = true;
    // The marks: ellipses of PointWidth x PointHeight centred on the points.
    TColor32 PointColor = clYellow32;
    TColor32 PointBorderColor = clBlack32;
    int PointWidth = 7;
    int PointHeight = 7;

private:
    friend class TXYPlot;
    std::vector<TFloatPoint> points_;
    TXYPlot* plot_ = nullptr;
};

// Where a plot value lands on one axis.
struct TAxisScale {
    double Min = 0;
    double Max = 1;
    double Step = 1;
    std::vector<double> Ticks;
};

struct TAxisLabel {
    double Value = 0;
    std::string Text;
    TRect Box;  // where the text is drawn
};

class TXYPlot : public TCustomControl {
public:
    static constexpr TColor32 DefaultColor = 0xFFF0F0F0;  // button face
    static constexpr int TickLength = 3;

    TXYPlot();

    // A series drawn by this plot, in the order added; owned by it.
    TXYLine& AddSeries();
    int SeriesCount() const { return int(series_.size()); }
    TXYLine& Series(int index) { return *series_.at(size_t(index)); }

    TColor32 FieldColor = clWhite32;
    TColor32 AxisColor = clBlack32;
    TColor32 GridColor = 0xFFC0C0C0;
    // Pixels between each axis (with its labels) and the edge of the control.
    int AxisMargin = 4;
    // FormatFloat pattern of the tick labels, in the process-wide number format.
    std::string LabelFormat = "###0.##";
    // Dotted lines across the field at the left axis' ticks and at the bottom axis' ticks.
    bool LeftGrid = true;
    bool BottomGrid = true;

    // The layout for the present size and data: the field inside the four axes (its
    // edges are the axes), the two scales and the labels of the left and bottom axes.
    struct TLayout {
        TRect Field;
        TAxisScale X;
        TAxisScale Y;
        std::vector<TAxisLabel> LeftLabels;
        std::vector<TAxisLabel> BottomLabels;
    };
    TLayout Layout() const;
    // A plot point in client pixels under a layout.
    static TPoint ToClient(const TLayout& layout, double x, double y);

protected:
    void Paint() override;

private:
    std::vector<std::unique_ptr<TXYLine>> series_;
};

} // namespace vistrel
