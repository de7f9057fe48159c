#pragma once
// TGraph3D: rows of values (TGraphLine) shown as a surface in a chosen elevation (Phi) and
// azimuth (Theta). Hidden lines go by drawing the trapezes between neighbouring rows from
// the farthest to the nearest, each filled with the control's colour. Axes, labels and a
// caption; the mouse moves, rotates or zooms the view; an optional animation shows one
// row after the other.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/PaintBox32.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

VISTREL_EXCEPTION(EGraph3DError, Exception);

struct TPoint3D {
    float X = 0;
    float Y = 0;
    float Z = 0;
};

// One row of values: point i lies at StartPoint + (EndPoint - StartPoint) * i / (Count - 1)
// in x and y, at height Values[i].
class TGraphLine {
public:
    // Raises "Cannot create a TGraphLine with <count> value(s)" for count < 2. StartPoint
    // (0, 0, 0), EndPoint (count - 1, 0, 0), every value 0.
    explicit TGraphLine(int count);

    int Count() const { return int(values_.size()); }
    // Raise "Index out of bounds: <index>" outside 0 .. Count - 1.
    float Value(int index) const;
    void SetValue(int index, float value);
    const std::vector<float>& Values() const { return values_; }
    // x and y of point i (z is its value).
    TPoint3D Point(int index) const;

    TPoint3D StartPoint;
    TPoint3D EndPoint;

private:
    void Check(int index) const;
    std::vector<float> values_;
};

enum TMouseControl : uint8_t { mcNone, mcMove, mcRotate, mcZoom };

// Two neighbouring points of two neighbouring lines, normalised to 0..100.
struct TGraphTrapeze {
    std::array<TPoint3D, 4> Corners;
    std::array<TPoint, 4> Screen;
    int Line = 0;   // the nearer line of the two, k (the other is k + 1)
    int Index = 0;  // the value index i (the other is i + 1)
    double Distance = 0;  // squared x-y distance of the centroid from the viewpoint
    TPoint3D Centroid;
    TColor32 Color = clBlack32;
};

class TGraph3D : public TPlmCustomPaintBox32 {
public:
    // More values than this (lines x values per line) are refused: every pair of values
    // becomes a trapeze of about a hundred bytes.
    static constexpr int64_t MaxValues = int64_t(1024) * 1024;
    static constexpr TColor32 FrameShadowColor = 0xFFA0A0A0;     // button shadow
    static constexpr TColor32 FrameHighlightColor = 0xFFFFFFFF;  // button highlight
    static constexpr TColor32 DefaultColor = 0xFFF0F0F0;         // button face
    struct TColorBand {
        float Limit;
        TColor32 Color;
    };
    // Upper limits 70, 73, ..., 97; red 25 .. 250, the tenth yellow.
    static const std::array<TColorBand, 10>& ColorBands();

    TGraph3D();
    ~TGraph3D() override;

    // Takes the line. Raises "Given line does not match: wrong length" when its count
    // differs from ValuesPerLine while lines are present (else it sets ValuesPerLine), and
    // a too-many-values error past MaxValues.
    void AddLine(std::unique_ptr<TGraphLine> line);
    int LineCount() const { return int(lines_.size()); }
    const TGraphLine& Line(int index) const { return *lines_.at(size_t(index)); }
    int ValuesPerLine() const { return valuesPerLine_; }
    void ClearLines();
    void ClearTrapezes();
    void Clear();
    // Raises the too-many-values error when lines x valuesPerLine exceed MaxValues.
    static void CheckSize(int64_t lines, int64_t valuesPerLine);

    // Brings the trapezes, their colours, order and screen points up to date with the
    // lines, size and view (each step only when its inputs changed). A failed build
    // (a flat surface) raises once and leaves no trapezes until the lines change.
    void Prepare();
    // Screen point of a normalised point.
    TPoint Project(const TPoint3D& p) const;
    // Sorted nearest first once prepared.
    const std::vector<TGraphTrapeze>& Trapezes() const { return trapezes_; }
    // The surface is drawn from the last trapeze down to this one: the nearest
    // (100 - ViewPercentage) % are left out.
    int SurfaceStart() const;
    const TPoint3D& Center() const { return center_; }
    const TPoint3D& Viewpoint() const { return viewpoint_; }
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }
    // Where the normalised origin lands, the user offset included.
    TPoint Origin() const;
    TPoint UserOffset() const { return offset_; }

    bool ShowFrame() const { return showFrame_; }
    void SetShowFrame(bool value);
    TColor32 DataColor() const { return dataColor_; }
    void SetDataColor(TColor32 value);
    bool UseColors() const { return useColors_; }
    void SetUseColors(bool value);
    TColor32 AxesColor() const { return axesColor_; }
    void SetAxesColor(TColor32 value);
    bool DrawAxes() const { return drawAxes_; }
    void SetDrawAxes(bool value);
    const std::string& LabelX() const { return labelX_; }
    void SetLabelX(const std::string& value);
    const std::string& LabelY() const { return labelY_; }
    void SetLabelY(const std::string& value);
    const std::string& LabelZ() const { return labelZ_; }
    void SetLabelZ(const std::string& value);
    // Trimmed.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    void SetFont(const TFont& font);
    // Degrees, brought into 0..359 and kept in radians.
    int Theta() const;
    void SetTheta(int degrees);
    int Phi() const;
    void SetPhi(int degrees);
    // Kept within 0.1 .. 3.0.
    float ZoomX() const { return zoomX_; }
    void SetZoomX(float value);
    float ZoomY() const { return zoomY_; }
    void SetZoomY(float value);
    TMouseControl MouseControl() const { return mouseControl_; }
    void SetMouseControl(TMouseControl value) { mouseControl_ = value; }
    // Kept within 1..100: the share of the trapezes drawn, the farthest first.
    int ViewPercentage() const { return viewPercentage_; }
    void SetViewPercentage(int value);
    // Kept within 0 .. LineCount - 1 (-1 without lines): the lines drawn.
    int FirstLine() const { return firstLine_; }
    void SetFirstLine(int value);
    int LastLine() const { return lastLine_; }
    void SetLastLine(int value);
    bool DrawHiddenLines() const { return drawHiddenLines_; }
    void SetDrawHiddenLines(bool value);

    // The animation: one line at a time until the mouse moves or leaves the control.
    uint8_t ScrollSpeed = 0;  // milliseconds between lines
    bool IncrementalScroll = true;
    int ScrollIndex() const { return scrollIndex_; }
    bool Scrolling() const { return scrolling_; }
    // Runs the animation until the mouse moves (a button release carries on) or leaves.
    void StartScrolling();
    // FirstLine 0, LastLine LineCount - 1, OnStopScrolling.
    void StopScrolling();
    // The animation's pause: pending events run and ScrollSpeed milliseconds pass. The
    // widget installs Qt's; unset, the animation does not wait.
    std::function<void(TGraph3D& sender, int ms)> ScrollPause;
    // Whether the mouse cursor is over the control; unset counts as over it.
    std::function<bool()> CursorOverControl;

    TNotifyEvent OnScroll;
    TNotifyEvent OnStopScrolling;
    // After every full draw.
    TNotifyEvent AfterDraw;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseLeave() override;

protected:
    void DoPaintBuffer() override;
    void Resize() override;

private:
    void BuildTrapezes();
    void ColourStep();
    void ScaleStep();
    void CentreStep();
    void OrderStep();
    void ProjectionStep();
    // The full draw.
    void Draw(TPlmBitmap32& canvas, bool full);
    void DrawFrame(TPlmBitmap32& canvas) const;
    void DrawCaption(TPlmBitmap32& canvas) const;
    // The axes whose reference point is farther than the centre (dashed) or the others
    // (solid), with their labels.
    void DrawAxesPass(TPlmBitmap32& canvas, bool farOnes);
    void DrawSurface(TPlmBitmap32& canvas) const;
    // Draws straight into the buffer when it holds a picture, else asks for a paint.
    template <typename F>
    void DrawNow(F&& draw);
    void EndDrag();
    void RunScrolling();

    std::vector<std::unique_ptr<TGraphLine>> lines_;
    int valuesPerLine_ = 50;
    std::vector<TGraphTrapeze> trapezes_;
    TPoint3D center_{50, 50, 50};
    TPoint3D viewpoint_;
    double theta_ = 0, sinTheta_ = 0, cosTheta_ = 1;
    double phi_ = 0, sinPhi_ = 0, cosPhi_ = 1;
    double scaleX_ = 0, scaleY_ = 0;
    TPoint origin_;
    TPoint offset_;

    bool showFrame_ = true;
    TColor32 dataColor_ = clBlack32;
    bool useColors_ = false;
    TColor32 axesColor_ = clBlue32;
    bool drawAxes_ = true;
    std::string labelX_ = "X", labelY_ = "Y", labelZ_ = "Val", caption_;
    float zoomX_ = 0.55f, zoomY_ = 0.55f;
    TMouseControl mouseControl_ = mcNone;
    int viewPercentage_ = 100;
    int firstLine_ = -10, lastLine_ = -9;
    bool drawHiddenLines_ = true;

    bool linesChanged_ = false, built_ = false, coloursChanged_ = true, sizeChanged_ = true,
         anglesChanged_ = true, offsetChanged_ = true;
    bool dragging_ = false;
    TPoint lastPoint_;

    bool scrolling_ = false, scrollLoop_ = false, scrollInterrupted_ = false;
    int scrollIndex_ = 0;
    // Cleared by the destructor: a running animation stops without touching the control.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vistrel
