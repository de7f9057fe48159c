// The XY plot of the density profile: axis labels in the viewer's number format, the
// points with their marks, and data it must survive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dicom/view/XYPlot.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// The viewer's separators for the length of a test.
class TViewerNumberFormat {
public:
    // The whole settings are copied before the change, and the destructor puts them back even when
    // a failed ASSERT leaves the test early.
    TViewerNumberFormat() : saved_(FormatSettings()) {
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
    }
    ~TViewerNumberFormat() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

// Catches the texts drawn.
class TRecordingPlot : public TXYPlot {
public:
    TRecordingTextSink Sink;

protected:
    // The sink is attached only while the base class paints, so Sink holds just the texts drawn,
    // in drawing order, and can be read afterwards.
    void Paint() override {
        Canvas().SetTextSink(&Sink);
        TXYPlot::Paint();
        Canvas().SetTextSink(nullptr);
    }
};

std::vector<std::string> Texts(const std::vector<TAxisLabel>& labels) {
    std::vector<std::string> t;
    for (const TAxisLabel& l : labels) t.push_back(l.Text);
    return t;
}

// Oracle: ticks at whole multiples of 1, 2, 2.5 or 5 x 10^k, labels "###0.##" with the
// viewer's "," (worked by hand).
TEST(XYPlotTest, LabelsUseTheViewersNumberFormat) {
    TViewerNumberFormat format;
    // The axis range grows outward to whole steps: with a step of 2.5, data up to 12 end at 12.5,
    // and with a step of 0.05, data from 0.125 start at 0.1. The flat data span 12344 to 12346,
    // which a step of 0.25 cuts into nine labels.
    struct Case {
        int width, height;
        std::vector<TFloatPoint> points;
        std::vector<std::string> left, bottom;
    } cases[] = {
        {400, 406, {{0, -1000}, {12, 0}},
         {"-1000", "-800", "-600", "-400", "-200", "0"},
         {"0", "2,5", "5", "7,5", "10", "12,5"}},
        {602, 406, {{0, 0.125}, {4, 0.5}},
         {"0,1", "0,15", "0,2", "0,25", "0,3", "0,35", "0,4", "0,45", "0,5"},
         {"0", "0,5", "1", "1,5", "2", "2,5", "3", "3,5", "4"}},
        // Flat data: one unit either side.
        {602, 406, {{0, 12345}, {1, 12345}},
         {"12344", "12344,25", "12344,5", "12344,75", "12345", "12345,25", "12345,5", "12345,75", "12346"},
         {"0", "0,2", "0,4", "0,6", "0,8", "1"}},
    };
    for (const Case& c : cases) {
        TRecordingPlot plot;
        plot.SetSize(c.width, c.height);
        TXYLine& line = plot.AddSeries();
        for (const TFloatPoint& p : c.points) line.AddXY(p.X, p.Y);
        const TXYPlot::TLayout layout = plot.Layout();
        EXPECT_EQ(Texts(layout.LeftLabels), c.left);
        EXPECT_EQ(Texts(layout.BottomLabels), c.bottom);
        plot.PaintWindow();
        std::vector<std::string> drawn;
        for (const TTextRecord& r : plot.Sink.Records) drawn.push_back(r.Text);
        // The left labels are drawn before the bottom ones and each label once, so a changed order
        // or a repeat fails the comparison.
        std::vector<std::string> all = c.left;
        all.insert(all.end(), c.bottom.begin(), c.bottom.end());
        EXPECT_EQ(drawn, all);
        // Every label inside the control, clear of its edge by the margin.
        for (const auto* labels : {&layout.LeftLabels, &layout.BottomLabels})
            for (const TAxisLabel& l : *labels) {
                EXPECT_GE(l.Box.Left, plot.AxisMargin) << l.Text;
                EXPECT_LE(l.Box.Right, c.width - plot.AxisMargin) << l.Text;
                EXPECT_LE(l.Box.Bottom, c.height - plot.AxisMargin) << l.Text;
            }
    }
}

TEST(XYPlotTest, DrawsALineWithYellowMarksOnAWhiteField) {
    TXYPlot plot;
    plot.SetSize(602, 406);
    TXYLine& line = plot.AddSeries();
    const std::vector<int> values{-800, -834, -842, -832, -843};
    for (size_t i = 0; i < values.size(); ++i) line.AddXY(double(i), values[i]);
    const TXYPlot::TLayout layout = plot.Layout();
    const TPlmBitmap32& picture = plot.PaintWindow();
    // The field is white inside its axes, the axes black.
    const TRect& f = layout.Field;
    EXPECT_EQ(picture.GetPixel(f.Left, (f.Top + f.Bottom) / 2), clBlack32);
    EXPECT_EQ(picture.GetPixel(f.Right - 1, (f.Top + f.Bottom) / 2), clBlack32);
    // The first value, -800, is the highest, so the line starts at the top left and this bottom
    // left corner stays clear of line and marks.
    EXPECT_EQ(picture.GetPixel(f.Left + 2, f.Bottom - 3), clWhite32);
    EXPECT_EQ(picture.GetPixel(0, 0), TXYPlot::DefaultColor);
    for (size_t i = 0; i < values.size(); ++i) {
        const TPoint p = TXYPlot::ToClient(layout, double(i), values[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(picture.GetPixel(p.X, p.Y), clYellow32);
        EXPECT_EQ(picture.GetPixel(p.X - 3, p.Y), clBlack32);  // the mark's outline
        EXPECT_EQ(picture.GetPixel(p.X + 3, p.Y), clBlack32);
        EXPECT_NE(picture.GetPixel(p.X + 5, p.Y - 5), clYellow32);
    }
    // The line between the first two marks.
    const TPoint a = TXYPlot::ToClient(layout, 0, values[0]), b = TXYPlot::ToClient(layout, 1, values[1]);
    int black = 0;
    // The line has to cross the column halfway between the marks somewhere between their two
    // heights, so scanning that stretch finds it without knowing the exact row.
    for (int y = std::min(a.Y, b.Y); y <= std::max(a.Y, b.Y); ++y) black += picture.GetPixel((a.X + b.X) / 2, y) == clBlack32;
    EXPECT_GE(black, 1);
    // Ends of the ranges on the field's edges.
    EXPECT_EQ(TXYPlot::ToClient(layout, layout.X.Min, layout.Y.Min), (TPoint{f.Left, f.Bottom - 1}));
    // Screen y grows downward, so the largest value maps to the top row. Right and Bottom lie one
    // past the last pixel, hence the - 1.
    EXPECT_EQ(TXYPlot::ToClient(layout, layout.X.Max, layout.Y.Max), (TPoint{f.Right - 1, f.Top}));
}

TEST(XYPlotTest, SurvivesEmptyOddAndTinyPlots) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int width, height;
        std::vector<TFloatPoint> points;
    } cases[] = {
        {602, 406, {}},
        {602, 406, {{0, 5}}},
        {602, 406, {{0, NAN}, {1, inf}, {2, -inf}, {NAN, 3}}},
        {602, 406, {{0, 1e308}, {1, -1e308}, {2, 0}}},
        {602, 406, {{1e20, 1e20}, {1e20 + 16384, 1e20 + 16384}}},
        {0, 0, {{0, 1}, {1, 2}}},
        {3, 2, {{0, 1}, {1, 2}}},
    };
    // Some cases strain the arithmetic. From -1e308 to 1e308 the span is beyond the largest double
    // and becomes infinite. Near 1e20 neighbouring doubles are 16384 apart, so adding a smaller
    // tick step may leave the value unchanged, and a loop that counts on reaching the end would
    // not finish.
    for (const Case& c : cases) {
        TXYPlot plot;
        plot.SetSize(c.width, c.height);
        TXYLine& line = plot.AddSeries();
        for (const TFloatPoint& p : c.points) line.AddXY(p.X, p.Y);
        const TXYPlot::TLayout layout = plot.Layout();
        EXPECT_FALSE(layout.X.Ticks.empty());
        // The bound catches a tick step far too small for its range; even a plot without points
        // must have one tick.
        EXPECT_LE(layout.X.Ticks.size(), 1001u);
        EXPECT_NO_THROW(plot.PaintWindow());
    }
}

} // namespace
} // namespace vistrel
