#pragma once
// TDicomDrawObject: one measurement or annotation on one frame of an image. Its
// points are image pixel coordinates; the image's TCoodZoom turns them into screen
// positions for painting and hit tests. It computes its own measurement text. One
// concern with its list (DCM_DrawObjects) and the cardiac kinds' painting (DCM_QCA).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/DCM32.h"
#include "platform/runtime/Events.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

class TCoodZoom;
class TDicomDrawObjects;

VISTREL_EXCEPTION(EDrawObjectError, Exception);

enum TDrawObjectKind : uint8_t {
    dkNone = 0,
    dkCalibration = 1,
    dkRuler = 2,
    dkRulerVer = 3,
    dkRulerHiz = 4,
    dkRulerVerHiz = 5,
    dkPolyline = 6,
    dkPolygon = 7,
    dkVolume = 8,
    dkAngle = 9,
    dkCross = 10,
    dkArrow = 11,
    dkROICircle = 12,
    dkROIRect = 13,
    dkText = 14,
    dkRect = 15,
    dkEllipse = 16,
    dkCrosshair = 17,
    dkReferenceLine = 18,
    dkSelectRect = 19,
    dkVitex = 20,
    dkSolidRect = 24,
    dkCA = 25,
    dkVentricular = 26,
    dkQCA = 27,
};

// The kind a presentation state's Graphic Type names (exact, case-sensitive);
// false for names of no kind.
bool DrawObjectKindOfGraphicType(std::string_view graphicType, TDrawObjectKind& kind);

enum TDrawLabelMode : uint8_t {
    dlmFirstPoint = 0,
    dlmLastPoint = 1,
    dlmNumberBottom = 2,
    dlmNumberTop = 3,
    dlmAnchor = 4,
};

// Results of HitTest.
enum : uint8_t {
    hcNone = 0,
    hcBody = 1,
    hcHandle = 2,  // the label (hit point -1) or a point
    hcCorner = 3,  // a box corner
    hcEdge = 4,    // a box edge
};

struct TDrawPoint {
    float X = 0;
    float Y = 0;
};

class TDicomDrawObject : public TObject {
public:
    // A text box drawn with the mouse is at least this many screen pixels wide and high,
    // so that a click, or two on one point, still makes a text that shows and can be hit.
    static constexpr int MinTextBox = 24;

    // No points, kind dkNone, red font, "CM", calibration length 1.0, opaque red.
    TDicomDrawObject(TDicomDrawObjects* owner, TCoodZoom* mapper);
    ~TDicomDrawObject() override;
    TDicomDrawObject(const TDicomDrawObject&) = delete;
    TDicomDrawObject& operator=(const TDicomDrawObject&) = delete;

    // Appends a point and widens the bounds; the first point also places the label
    // anchor 20 pixels right of and below it.
    void AddPoint(float x, float y);
    int GetPointCount() const { return int(Points.size()); }
    // 0 out of range; writes out of range are ignored.
    float GetX(int index) const;
    float GetY(int index) const;
    void SetX(int index, float value);
    void SetY(int index, float value);
    // Screen positions through the mapper; 0 out of range.
    int GetScreenX(int index) const;
    int GetScreenY(int index) const;
    int GetLabelScreenX() const;
    int GetLabelScreenY() const;
    // The displayed position of an image point (flips and quarter turns applied),
    // and its screen position.
    void ImageToDisplay(float x, float y, double& dx, double& dy) const;
    TPoint ImageToScreen(float x, float y) const;

    // Points that complete the kind; -1 for kinds ended by the right button.
    int GetRequiredPoints() const;
    static int RequiredPoints(TDrawObjectKind kind);

    // Measurements in centimetres (lengths in millimetres in MM mode).
    double GetLength() const;
    double GetArea() const;
    double GetVolume() const;
    double GetAngle() const;
    // The measurement text of the kind, with the user's separators; lines joined by CR LF.
    std::string GetMeasureText() const;

    void SetUnitMM(bool value);
    bool GetUnitMM() const { return UnitMM; }
    void SetFont(const TFont& font) { Font = font; }
    void SetLabelMode(TDrawLabelMode mode) { LabelMode = mode; }

    // X, Y in screen pixels; the result is also kept in HitCode.
    virtual uint8_t HitTest(int x, int y);
    // Image point within 3 pixels of the segment from point 1 to point 2.
    bool IsNearLine(int x, int y) const;

    void Paint(TPlmBitmap32& bitmap, int fontSize);
    void DrawHandles(TPlmBitmap32& bitmap);
    void RecomputeBounds();

    // Region objects (dkROICircle, dkROIRect): whether an image pixel belongs to the
    // region between the rounded corners, edges included; a circle region counts the
    // pixels whose centres lie inside the circle it draws: about the middle of that box,
    // with the larger of its half width and half height as radius.
    bool RegionContains(int column, int row) const;

    // The screen positions of every point.
    std::vector<TPoint> ScreenPoints() const;
    const TCoodZoom& Mapper() const;
    TDicomDrawObjects* GetOwner() const { return Owner; }

    std::vector<TDrawPoint> Points;
    int32_t Left = 65535, Top = 65535, Right = 0, Bottom = 0;
    TDrawObjectKind Kind = dkNone;
    // Legend number given at each paint: 0, +n (legend at the bottom) or -n (at the top).
    int32_t Number = 0;
    std::string Label;
    float LabelX = 0, LabelY = 0;
    std::string UserText;
    double CalibrationLength = 1.0;
    std::string LabelPrefix;
    int32_t Frame = 0;
    TFont Font;
    std::string UnitText = "CM";
    uint8_t HitCode = hcNone;
    int32_t HitPoint = 0;
    int32_t HitEdge = 0;
    TColor32 Color = clRed32;
    bool BodyLocked = false;
    bool HandlesLocked = false;
    // dkCA: the first contour is points 0 .. ContourSplit; -1 while it is drawn.
    int32_t ContourSplit = -1;
    TDrawLabelMode LabelMode = dlmFirstPoint;
    int32_t ReferenceDataset = -1;

private:
    friend class TDicomDrawObjects;
    void MarkModified();
    double SegmentLength(int a, int b) const;
    void PaintLabel(TPlmBitmap32& bitmap, int overlayFontSize);
    void PaintShape(TPlmBitmap32& bitmap, int overlayFontSize);

    TDicomDrawObjects* Owner;
    TCoodZoom* MapperRef;
    bool UnitMM = false;
};

// Mean, standard deviation and area (square centimetres) of the pixels a region object
// covers (RegionContains) within an image of columns x rows. pixel(column, row, value)
// gives a pixel's value, false when it has none. Returns false when no pixel counted.
struct TRegionStatistics {
    double Mean = 0;
    double StdDev = 0;
    double Area = 0;
    int64_t Count = 0;
};
bool DrawObjectRegionStatistics(const TDicomDrawObject& object, int columns, int rows,
                                const std::function<bool(int column, int row, double& value)>& pixel,
                                double pixelSpacingX, double pixelSpacingY, TRegionStatistics& result);

} // namespace vistrel
