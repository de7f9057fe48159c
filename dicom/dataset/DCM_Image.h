#pragma once
// TDicomImage: the image object of one data set. It reads the image geometry
// and pixel-value model of group 0028, holds the frames (the values of the
// pixel-data element, owned by that element), the window, the colour tables,
// the view state and the annotation list, and decodes each frame in place on first use
// (DCM_PixelDecode.cpp). What reads higher units is defined in them: the region labels
// (DCM_PixelProbe.cpp), the embedded presentation state (DCM_PresentationState.cpp).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Geometry.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomFloatSamples.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/dataset/DicomObjectFactory.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

class TDicomDataset;
class TDicomImage;

VISTREL_EXCEPTION(EDicomImageError, Exception);

// One colour table: entry v is the colour of display (or palette) value v.
class TDicomImagePalette {
public:
    TDicomImagePalette();

    std::vector<uint8_t> Red;
    std::vector<uint8_t> Green;
    std::vector<uint8_t> Blue;
    // In image pixels, edges inclusive; a rectangle without width or height
    // covers the whole image.
    TRect Region;

    bool CoversWholeImage() const { return Region.Left == Region.Right || Region.Top == Region.Bottom; }
    bool Covers(int column, int row) const;
};

// The manufacturer text (0008,0070) of files the library writes itself; their
// colour frames are stored B, G, R (planar configuration 2).
std::string& LibraryManufacturer();

// Receives texts the decoder shows the user at once (a message box in the
// viewer; tests collect them). Unset: the text goes to stderr.
using TDecodeMessageEvent = std::function<void(const std::string& message)>;
TDecodeMessageEvent& DecodeMessageBox();

// One overlay text template: position 1..6 (corner position - 1), line from 1, and
// a text naming attributes as "[group,element]" (decimal, or hexadecimal after "$").
// The overlay texts (DCM_OverlayText) write them.
struct TOverlayTextTemplate {
    uint32_t Position = 0;
    uint32_t Line = 0;
    std::string Text;
};
using TOverlayTextTemplates = std::vector<TOverlayTextTemplate>;

// Sender (the image), one of its annotation objects.
using TDrawObjectImageEvent = std::function<void(TDicomImage& image, TDicomDrawObject& object)>;

// Registers the image maker with the attribute lists (done at start by this
// unit; callable again, e.g. from a program that links the library statically
// and names no image member).
void RegisterDicomImageMaker();

class TDicomImage : public TDicomImageObject {
public:
    // Reads the image from its attribute list; raises "Rows Attribute not
    // found", "Columns Attribute not found", "Bits Allocated Attribute not
    // found" or "none pixel data".
    explicit TDicomImage(TDicomAttributes& attributes);
    ~TDicomImage() override;
    TDicomImage(const TDicomImage&) = delete;
    TDicomImage& operator=(const TDicomImage&) = delete;

    // The Index-th frame (offset table not counted; in selected-frames mode
    // among the selected ones), or nullptr.
    TDicomImageData* GetFrame(int index);
    int GetFrameCount() override;
    int GetWindowCenter() override { return WindowCenter; }
    int GetWindowWidth() override { return WindowWidth; }
    void SetLabelMode(TDrawLabelMode mode) override { DrawObjects->SetLabelMode(mode); }
    // Items of the pixel-data element, offset table included.
    int FrameItemCount() const;
    TDicomImageData* FrameItem(int index) const;

    // Frame sizes. Bytes of Columns x Rows pixels of `samples` values of
    // `bytesPerSample` bytes each.
    int64_t FrameBytes(int samples, int bytesPerSample) const;
    // The one guard of every reader of pixels: the frame exists, its bytes can
    // be had, and they hold Columns x Rows pixels of that layout.
    bool FrameUsable(TDicomImageData* frame, int samples, int bytesPerSample);
    // The layout of a decoded frame's data: colour 3 x ColourSampleBytes,
    // monochrome one byte (Bits Allocated up to 8), one 16-bit word (float frames
    // too: their modality values come from FloatSamples), or one 32-bit integer
    // (Bits Allocated 32).
    void DecodedLayout(TDicomImageData* frame, int& samples, int& bytesPerSample) const;
    // Bytes per sample of a decoded colour frame: 1 for 8-bit samples and for frames
    // a conversion made into 8-bit R, G, B; wider samples stay as stored, 2 or 4
    // bytes little endian (8 for more than 32 bits, which nothing reads).
    int ColourSampleBytes(const TDicomImageData* frame) const;
    // The bits of those samples that the display narrows to 8: Bits Stored, or the
    // sample's width when Bits Stored is 0.
    int ColourSampleBits(const TDicomImageData* frame) const;
    // Float mode shows 16-bit monochrome frames through their 32-bit float modality
    // values; 32-bit samples stay integers, palette indexes become colours.
    bool FloatFrames() const {
        return FloatMode && BitsAllocated > 8 && BitsAllocated <= 16 && SamplesPerPixel == 1 &&
               PhotometricInterpretation.starts_with("MONO");
    }
    // The Columns x Rows modality values (word x slope + intercept) of a decoded
    // frame of a float-mode image, made again from its stored words when the cache
    // has let them go; null for any other frame or when the words are short.
    TFloatSamples FloatSamples(TDicomImageData* frame);
    bool DecodedFrameUsable(TDicomImageData* frame);

    // Decoding (DCM_PixelDecode.cpp).
    bool DecodeFrame(int index);
    void SwapFrameBytes(int index);
    void ConvertColourToRGB(TDicomImageData& frame);
    void ScanFrameRangeSigned(TDicomImageData& frame);
    void ScanFrameRangeUnsigned(TDicomImageData& frame);
    void ScanFrameRangeFloat(TDicomImageData& frame);

    // Colour tables.
    void LoadPalette(TStream* stream);
    void LoadPaletteLUTs();
    bool HasPalettes() const { return !Palettes.empty(); }
    void ClearPalettes() {
        if (!Palettes.empty()) ++PaletteSerial;
        Palettes.clear();
    }
    TDicomImagePalette* PaletteAt(int column, int row) const;

    void GetImagePlane(TImagePlane& plane);
    // Pixel spacing in centimetres from Pixel Spacing, Imager Pixel Spacing or the
    // shared functional groups' pixel measures (millimetres); unchanged without any.
    void ReadPixelSpacing();
    // Fills CoordZoom with the image size, both rectangles, the spacing, the
    // zoom, the flips and the quarter turns.
    void SetViewMapping(const TRect& screen, const TRect& source, double pixelSpacing, double zoom);
    // Stores the spacing as the mapping's pixel spacing; with OnMeasureText set, every
    // annotation but the calibration line gets its text again.
    void ApplyPixelSpacing(double spacing);

    // The annotation list's handlers. A new object takes the unit, colour and font
    // of the image, then OnInitDrawObject.
    void InitDrawObject(TDicomDrawObject& object);
    // The two labels below read the region statistics (DCM_PixelProbe.cpp).
    // OnMeasureText alone when set; else region objects get their statistics in HU
    // ("Mean:", "Std. Dev:", "Area:") and the others their measurement text.
    void MeasureText(TDicomDrawObject& object);
    // OnStatisticsText alone when set; else region objects get "AV:", "SD:", "AR:";
    // the others are left alone.
    void StatisticsText(TDicomDrawObject& object);

    void MarkImageChanged() {
        ImageChanged = true;
        ChangeCount = NextChangeCount();
    }
    void MarkGeometryChanged() {
        GeometryChanged = true;
        ChangeCount = NextChangeCount();
    }
    // A count no image had before: an image made where a freed one was never takes its counts.
    static uint64_t NextChangeCount();

    void SetWindowCenter(int value);
    void SetWindowWidth(int value);
    void SetInvert(bool value);
    void SetKeepOriginal(bool value);
    bool GetKeepOriginal() const { return KeepOriginal; }
    // Frames with a source stream give their buffers back (not while cine plays).
    void UnloadFrames();

    bool SelectedFramesOnly = false;
    TDicomDataset* PresentationState = nullptr;
    // The data set made over the embedded presentation state's item, a view of this
    // image's own attributes; PresentationState may point at it.
    std::unique_ptr<TDicomDataset> EmbeddedPresentationState;
    TMagnificationType MagnificationType = mftBILINEAR;
    bool Subtraction = false;
    double AspectRatio = 1.0;
    bool AspectOnRows = false;
    int OverlayFontSize = 0;
    uint8_t FontBasis = 3;
    double FontPercent = 2.5;
    int Columns = 0;
    int Rows = 0;
    int BitsAllocated = 0;
    int BitsStored = 0;
    int SamplesPerPixel = 1;
    std::string PhotometricInterpretation = "MONOCHROME2";
    double RescaleIntercept = 0;
    double RescaleSlope = 1;
    int PixelPaddingValue = 0;
    int PlanarConfiguration = 0;
    // The binary values (the palette tables among them) hold big-endian words: the
    // data set was read from explicit VR big endian.
    bool BigEndianValues = false;
    bool IsUnsigned = true;
    double PanX = 0;
    double PanY = 0;
    double Zoom = 1.0;
    std::unique_ptr<TCoodZoom> CoordZoom;
    // Made over CoordZoom, so declared after it; its new, sized and moved handlers
    // are MeasureText, MeasureText and StatisticsText until a view routes them.
    std::unique_ptr<TDicomDrawObjects> DrawObjects;
    TDrawObjectImageEvent OnInitDrawObject;
    TDrawObjectImageEvent OnMeasureText;
    TDrawObjectImageEvent OnStatisticsText;
    std::vector<std::string> InfoLines;
    bool CinePlaying = false;
    // Inset pictures drawn into the bottom-right quarter when not empty (nothing in
    // the system draws into them).
    TPlmBitmap32 Inset32;
    TBitmap Inset24;
    // Overlay text templates; the system adds none (users of the library may).
    TOverlayTextTemplates OverlayTemplates;
    std::vector<uint16_t> OverlayMask;
    int OverlayPlaneCount = 0;
    bool MeasureUnitMM = false;
    // Given to new annotations (a copy each).
    TFont AnnotationFont;
    uint32_t AnnotationColor = 0xFFFF0000u;
    TDicomAttributes* BlendAttributes = nullptr;
    int BlendPercent = 50;
    bool Blend = false;
    uint32_t OverlayTextColor = 0xFF000000u;
    int FilterIndex = -1;
    std::vector<std::unique_ptr<TDicomImagePalette>> Palettes;
    double RotationAngle = 0;
    bool ImageChanged = true;
    bool GeometryChanged = true;
    // Made new at every mark of either flag (MarkImageChanged, MarkGeometryChanged). The
    // flags are shared by every view of the image and cleared by any view's render: a view
    // keeps its picture only while the count is the one it rendered at.
    uint64_t ChangeCount = NextChangeCount();
    // Raised whenever the colour tables are loaded, filled or cleared: a table's address
    // may be that of a freed one.
    uint64_t PaletteSerial = 0;
    bool FloatMode = false;
    // The pixel-data element whose values are the frames (not owned).
    TDicomAttribute* Frames = nullptr;
    std::vector<std::unique_ptr<TDicomImageData>> OriginalFrames;
    bool HasOriginalFrames = false;
    int CineFrame = 0;
    int WindowCenter = 0;
    int WindowWidth = 0;
    int FrameCount = 1;
    int OffsetTableShift = 0;
    int CurrentFrame = 0;
    TDicomAttributes* Attributes;
    int ImageNumber = 0;
    double PixelSpacingX = 0;
    double PixelSpacingY = 0;
    bool Invert = false;
    bool FlipVertical = false;
    bool FlipHorizontal = false;
    int Rotation = 0;
    std::array<double, 3> RowVector{};
    std::array<double, 3> ColumnVector{};
    std::array<double, 3> NormalVector{};
    std::array<double, 3> ImagePosition{};

private:
    bool KeepOriginal = false;
};

// The presentation state of item 0 of (2813,2000), when there is one, through a view
// that the image keeps: the image's last construction step. Its displayed area's top left
// corner is row\column pan as it stands (the form the library's server writes), not the
// column\row of the standard. With the other presentation states (DCM_PresentationState.cpp).
void ApplyEmbeddedPresentationState(TDicomImage& image);

} // namespace vistrel
