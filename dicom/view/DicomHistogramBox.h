#pragma once
// The histogram box: the red, green, blue and grey counts of the bitmap an image pane shows,
// drawn as bars or lines into a 24-bit off-screen bitmap of the control's size, with value
// labels and a colour ramp under the plot. THistogramPane is what it needs of the pane.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/Controls.h"

namespace vistrel {

class THistogramPaneRef;

// What the histogram box and window ask of the image pane they follow. The pane derives
// from it; when it goes, every reference to it becomes nullptr.
class THistogramPane {
public:
    THistogramPane() = default;
    THistogramPane(const THistogramPane&) = delete;
    THistogramPane& operator=(const THistogramPane&) = delete;
    virtual ~THistogramPane();

    // The image bitmap the pane shows (the rendered frame); empty without an image.
    virtual const TPlmBitmap32& HistogramBitmap() const = 0;
    // The shown image's window width and centre; false (both untouched) without an image.
    virtual bool GetWindow(int& width, int& centre) const = 0;
    // Gives the shown image this window, renders it into the bitmap and repaints the pane
    // before returning; nothing without an image.
    virtual void SetWindow(int width, int centre) = 0;

private:
    friend class THistogramPaneRef;
    std::vector<THistogramPaneRef*> FReferences;
};

// A reference to a pane that becomes nullptr when the pane is freed.
class THistogramPaneRef {
public:
    THistogramPaneRef() = default;
    THistogramPaneRef(const THistogramPaneRef&) = delete;
    THistogramPaneRef& operator=(const THistogramPaneRef&) = delete;
    ~THistogramPaneRef() { Reset(nullptr); }

    void Reset(THistogramPane* pane);
    THistogramPane* Get() const { return FPane; }

private:
    friend class THistogramPane;
    THistogramPane* FPane = nullptr;
};

using THistogramKind = uint8_t;
enum : THistogramKind { hkRed = 1, hkGreen = 2, hkBlue = 4, hkGray = 8 };

using THistogramLabels = uint8_t;
enum : THistogramLabels { hlVertical = 1, hlHorizontal = 2 };

enum THistogramStyle : uint8_t { hsBars, hsLines };

class TDicomHistogramBox : public TCustomControl {
public:
    // The box draws only above this height, and paints only above PaintMinHeight.
    static constexpr int DrawMinHeight = 40;
    static constexpr int PaintMinHeight = 11;

    TDicomHistogramBox();
    ~TDicomHistogramBox() override;

    // Stored only; the next Update draws from it.
    THistogramPane* AttachedViewer() const { return FAttachedViewer.Get(); }
    void SetAttachedViewer(THistogramPane* pane) { FAttachedViewer.Reset(pane); }

    // Background updates on every call; the others when the value changes.
    TColor32 Background() const { return FBackground; }
    void SetBackground(TColor32 value);
    THistogramKind HistogramKind() const { return FHistogramKind; }
    void SetHistogramKind(THistogramKind value);
    THistogramLabels Labels() const { return FLabels; }
    void SetLabels(THistogramLabels value);
    bool CompBar() const { return FCompBar; }
    void SetCompBar(bool value);
    THistogramStyle HistogramStyle() const { return FHistogramStyle; }
    void SetHistogramStyle(THistogramStyle value);

    // Counts the pane's bitmap and draws the histogram into the off-screen bitmap, then
    // invalidates; nothing at all below DrawMinHeight.
    void Update();

    // Always the control's client size.
    const TBitmap& OffscreenBitmap() const { return *FBitmap; }
    // Its canvas, for a text sink in layout tests.
    TCanvas& OffscreenCanvas() { return FBitmap->Canvas(); }

protected:
    void Paint() override;
    void Resize() override;

private:
    void DrawHistogram(TCanvas& canvas);

    std::unique_ptr<TBitmap> FBitmap;
    THistogramKind FHistogramKind = hkGray;
    THistogramLabels FLabels = hlVertical | hlHorizontal;
    THistogramPaneRef FAttachedViewer;
    TColor32 FBackground = clWhite32;
    bool FCompBar = true;
    THistogramStyle FHistogramStyle = hsBars;
};

} // namespace vistrel
