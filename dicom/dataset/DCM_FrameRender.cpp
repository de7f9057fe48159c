#include "dicom/dataset/DCM_FrameRender.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DCM_Filters.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ImageRender.h"
#include "dicom/dataset/DCM_OverlayText.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/graphics/DCM32_Transforms.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

constexpr int kImplicitLittleEndian = 8193;
constexpr int kSignHalf = 20;
// Graphics-sign positions far outside any bitmap are held here so that +-20 cannot overflow.
constexpr int kSignLimit = 1 << 28;

bool Sideways(const TDicomImage& image) { return image.Rotation == 1 || image.Rotation == 3; }

int DisplayedWidth(const TDicomImage& image) { return Sideways(image) ? image.Rows : image.Columns; }
int DisplayedHeight(const TDicomImage& image) { return Sideways(image) ? image.Columns : image.Rows; }

bool IsColour(const TDicomImage& image) { return image.PhotometricInterpretation.rfind("MONO", 0) != 0; }

// Target size and scale of the aspect stretch.
struct TAspectStretch {
    int Width = 0;
    int Height = 0;
    double ScaleX = 1;
    double ScaleY = 1;
};

// The stretch for the image's pixel aspect ratio, or none when the ratio is 1, or is
// no positive finite number, or stretches to an empty or oversized bitmap (a file's
// ratio of 0, -1 or 1e9 renders unstretched).
std::optional<TAspectStretch> AspectStretchOf(const TDicomImage& image) {
    const double a = image.AspectRatio;
    if (a == 1.0 || !std::isfinite(a) || a <= 0) return std::nullopt;
    TAspectStretch s;
    const double columns = image.Columns, rows = image.Rows;
    double w, h;
    if (Sideways(image)) {
        if (image.AspectOnRows) {
            w = a * rows, h = columns, s.ScaleX = a;
        } else {
            w = rows, h = columns / a, s.ScaleY = 1 / a;
        }
    } else if (image.AspectOnRows) {
        w = columns, h = a * rows, s.ScaleY = a;
    } else {
        w = columns / a, h = rows, s.ScaleX = 1 / a;
    }
    const int64_t tw = Trunc(w), th = Trunc(h);
    if (tw < 1 || th < 1 || tw * th > TPlmBitmap32::MaxBytes / 4) return std::nullopt;
    s.Width = int(tw);
    s.Height = int(th);
    return s;
}

bool Rotates(const TDicomImage& image) { return std::isfinite(image.RotationAngle) && image.RotationAngle > 0; }

// The graphics sign's centre when GraphicsSign (2811,020D) is 1 and both positions are set.
bool GraphicsSign(TDicomImage& image, int& x, int& y) {
    TDicomAttributes* a = image.Attributes;
    if (!a || a->GetInteger(0x2811, 0x020D) != 1) return false;
    x = std::clamp(a->GetInteger(0x2811, 0x020E), -kSignLimit, kSignLimit);
    y = std::clamp(a->GetInteger(0x2811, 0x020F), -kSignLimit, kSignLimit);
    return x != 0 && y != 0;
}

// 512 x 512, wider when the text needs it, so that it shows whole.
void NoImageText(TPlmBitmap32& bitmap, const char* text) {
    bitmap.Font.SetSize(40);
    bitmap.Font.Color = clRed32;
    constexpr int Side = 512, Margin = 8;
    bitmap.SetSize(std::max(Side, bitmap.TextWidth(text) + Margin), Side);
    bitmap.TextOut(0, Side / 2, text);
}

// Applies the aspect stretch and the free rotation from the working bitmap into the
// target. The rotation turns the picture about its centre into its rotated bounds, sized
// from the extents w - 1 and h - 1, and scales it down uniformly so that the turned
// picture fits the size it had. Returns the transformation.
TAffineTransformation TransformInto(TDicomImage& image, TPlmBitmap32& working, TPlmBitmap32& target,
                                    const std::optional<TAspectStretch>& stretch) {
    const int w = working.Width(), h = working.Height();
    TAffineTransformation t;
    t.SrcRect = {0, 0, double(w - 1), double(h - 1)};
    double extentX = w - 1, extentY = h - 1;
    int targetW = w, targetH = h;
    if (stretch) {
        SetAspectResampler(working);
        t.Scale(stretch->ScaleX, stretch->ScaleY);
        extentX *= stretch->ScaleX;
        extentY *= stretch->ScaleY;
        targetW = stretch->Width;
        targetH = stretch->Height;
    }
    if (Rotates(image)) {
        t.Translate(-extentX / 2, -extentY / 2);
        t.Rotate(image.RotationAngle);
        const float a = float(image.RotationAngle * std::numbers::pi / 180);
        const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
        const double newW = c * extentX + s * extentY, newH = s * extentX + c * extentY;
        // a picture of one row or column has no extent to fit
        if (newW > 0 && newH > 0) t.Scale(std::min(targetW / newW, targetH / newH));
        t.Translate(newW / 2, newH / 2);
        targetW = RoundInt(newW);
        targetH = RoundInt(newH);
    }
    target.SetSize(targetW, targetH);
    target.Clear(clBlack32);
    Transform(target, working, t);
    return t;
}

// The overlay planes of the working bitmap's grid taken through the transformation into
// the target: drawn into a layer, moved by nearest neighbour, and every yellow pixel
// that lands painted over the target.
void DrawTransformedOverlayPlanes(TDicomImage& image, const TAffineTransformation& t, const TPlmBitmap32& working,
                                  TPlmBitmap32& target) {
    if (image.OverlayPlaneCount <= 0 || image.OverlayMask.empty()) return;
    TPlmBitmap32 layer(working.Width(), working.Height());
    layer.Clear(0);
    DrawOverlayPlanes(image, layer);
    TPlmBitmap32 moved(target.Width(), target.Height());
    moved.Clear(0);
    Transform(moved, layer, t);
    for (int y = 0; y < moved.Height(); ++y) {
        const TColor32* from = moved.ScanLine(y);
        TColor32* to = target.ScanLine(y);
        for (int x = 0; x < moved.Width(); ++x)
            if (from[x] == clYellow32) to[x] = clYellow32;
    }
}

} // namespace

bool ColourWindowOf(const TDicomImage& image, TColourWindow& window) {
    const int half = image.WindowWidth / 2;
    const int span = 2 * half;
    if (span == 0) return false;
    window.Low = image.WindowCenter - half;
    window.High = image.WindowCenter + half;
    window.Factor = 255.0f / float(span);
    window.Invert = image.Invert;
    return true;
}

TColor32 WindowColourPixel(const TDicomImage& image, const TColourWindow& window, int column, int row, uint8_t r,
                           uint8_t g, uint8_t b) {
    auto channel = [&](uint8_t v) -> uint8_t {
        uint8_t out = v < window.Low    ? 0
                      : v > window.High ? 255
                                        : uint8_t(std::clamp<int64_t>(Trunc(window.Factor * float(v - window.Low)), 0, 255));
        return window.Invert ? uint8_t(255 - out) : out;
    };
    uint8_t red = channel(r), green = channel(g), blue = channel(b);
    if (image.HasPalettes())
        if (const TDicomImagePalette* p = image.PaletteAt(column, row)) {
            // Values past a short table keep their own colour.
            if (red < p->Red.size()) red = p->Red[red];
            if (green < p->Green.size()) green = p->Green[green];
            if (blue < p->Blue.size()) blue = p->Blue[blue];
        }
    return Color32(red, green, blue);
}

void DrawOverlayPlanes(TDicomImage& image, TPlmBitmap32& bitmap) {
    const int64_t columns = image.Columns, rows = image.Rows;
    const int planes = std::clamp(image.OverlayPlaneCount, 0, 16);
    if (planes == 0 || columns <= 0 || rows <= 0 || int64_t(image.OverlayMask.size()) < columns * rows) return;
    const int wt = DisplayedWidth(image), ht = DisplayedHeight(image);
    if (bitmap.Width() != wt || bitmap.Height() != ht) return;
    const uint16_t bits = uint16_t((uint32_t(1) << planes) - 1);
    const uint16_t* mask = image.OverlayMask.data();
    const int turns = image.Rotation;
    for (int i = 0; i < ht; ++i) {
        TColor32* line = bitmap.ScanLine(image.FlipVertical ? ht - 1 - i : i);
        // Source sample of displayed pixel (i, 0) and the step along the row.
        int64_t k, step;
        switch (turns) {
        case 1: k = columns - 1 - i, step = columns; break;
        case 2: k = (rows - 1 - i) * columns + columns - 1, step = -1; break;
        case 3: k = (rows - 1) * columns + i, step = -columns; break;
        default: k = int64_t(i) * columns, step = 1; break;
        }
        for (int j = 0; j < wt; ++j, k += step)
            if (mask[k] & bits) line[image.FlipHorizontal ? wt - 1 - j : j] = clYellow32;
    }
}

bool DrawToBitmap32(TDicomImage& image, TPlmBitmap32& bitmap, bool drawText) {
    TDicomImageData* frame = image.GetFrame(image.CurrentFrame);
    if (!frame) {
        NoImageText(bitmap, "No Image Data");
        return false;
    }
    if (frame->Data.empty() && !(frame->Deferred && frame->SourceStream)) {
        NoImageText(bitmap, "No Image Data or decompress fail");
        return false;
    }
    if (!image.DecodeFrame(image.CurrentFrame)) return false;
    // A frame that has just failed to decode, or gave fewer samples than the image
    // claims, is shown as an empty one: no bitmap of the claimed size is made for it.
    if (!image.DecodedFrameUsable(image.GetFrame(image.CurrentFrame))) {
        NoImageText(bitmap, "No Image Data or decompress fail");
        return false;
    }

    const std::optional<TAspectStretch> stretch = AspectStretchOf(image);
    std::unique_ptr<TPlmBitmap32> own;
    if (stretch || Rotates(image)) own = std::make_unique<TPlmBitmap32>();
    TPlmBitmap32& working = own ? *own : bitmap;
    if (working.Width() != DisplayedWidth(image) || working.Height() != DisplayedHeight(image))
        working.SetSize(DisplayedWidth(image), DisplayedHeight(image));

    const TRenderStatus status = RenderFramePixels(image, working);
    if (status == TRenderStatus::BadFrame) return false;
    if (status == TRenderStatus::EmptyWindow && IsColour(image)) return true;
    std::optional<TAffineTransformation> moved;
    if (own) moved = TransformInto(image, working, bitmap, stretch);

    int x = 0, y = 0;
    if (GraphicsSign(image, x, y))
        bitmap.FillRect(x - kSignHalf, y - kSignHalf, x + kSignHalf, y + kSignHalf, clRed32);
    if (image.FilterIndex > 0) ApplyConvolutionFilter(image.FilterIndex, bitmap);
    // After the filter, which never touches them; the planes follow the image's pixel
    // grid, so a stretch or a turn takes them through the same transformation.
    if (moved)
        DrawTransformedOverlayPlanes(image, *moved, working, bitmap);
    else
        DrawOverlayPlanes(image, bitmap);
    if (drawText) DrawOverlayText(image, bitmap);
    if (image.Inset32.Width() > 0) {
        const int w = bitmap.Width(), h = bitmap.Height();
        bitmap.Draw({3 * w / 4, 3 * h / 4, w, h}, image.Inset32.BoundsRect(), image.Inset32);
    }
    return true;
}

bool DrawToBitmap(TDicomImage& image, TBitmap& bitmap, bool drawText) {
    if (!image.GetFrame(image.CurrentFrame) || !image.DecodeFrame(image.CurrentFrame)) return false;
    if (!image.DecodedFrameUsable(image.GetFrame(image.CurrentFrame))) return false;

    const std::optional<TAspectStretch> stretch = AspectStretchOf(image);
    std::unique_ptr<TBitmap> own;
    if (stretch) own = std::make_unique<TBitmap>();
    TBitmap& working = own ? *own : bitmap;
    if (working.Width() != DisplayedWidth(image) || working.Height() != DisplayedHeight(image))
        working.SetSize(DisplayedWidth(image), DisplayedHeight(image));

    const TRenderStatus status = RenderFramePixels(image, working);
    if (status == TRenderStatus::BadFrame) return false;
    if (status == TRenderStatus::EmptyWindow && IsColour(image)) return true;
    if (drawText) DrawOverlayText24(image, working);
    int x = 0, y = 0;
    if (GraphicsSign(image, x, y)) {
        TCanvas& canvas = working.Canvas();
        canvas.Brush.Style = bsSolid;
        canvas.Brush.Color = clRed32;
        canvas.Ellipse(x - kSignHalf, y - kSignHalf, x + kSignHalf, y + kSignHalf);
    }
    if (image.Inset24.Width() > 0) {
        const int w = working.Width(), h = working.Height();
        working.Canvas().StretchDraw({3 * w / 4, 3 * h / 4, w, h}, image.Inset24);
    }
    if (own) {
        bitmap.SetSize(stretch->Width, stretch->Height);
        bitmap.Canvas().StretchDraw({0, 0, stretch->Width, stretch->Height}, working);
    }
    return true;
}

void DrawAnnotations(TDicomImage& image, TPlmBitmap32& bitmap, int x, int y, float scale) {
    if (!image.Attributes || !image.CoordZoom) return;
    // The pane's mapping comes back however painting ends.
    struct TRestore {
        TCoodZoom& Mapping;
        TCoodZoom Saved;
        ~TRestore() { Mapping = Saved; }
    } restore{*image.CoordZoom, *image.CoordZoom};
    image.SetViewMapping({x, y, image.Columns, image.Rows}, {0, 0, image.Columns, image.Rows}, image.PixelSpacingX,
                         scale);
    image.OverlayFontSize = OverlayFontSize(image, bitmap.Width(), bitmap.Height());
    image.DrawObjects->Paint(bitmap, image.OverlayFontSize, -1);
}

void StretchBitmapToCanvas(TCanvas& canvas, const TRect& rect, const TBitmap& bitmap) {
    canvas.StretchDraw(rect, bitmap);
}

std::vector<uint8_t> BitmapGreyPixels(const TPlmBitmap32& bitmap) {
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<uint8_t> pixels(size_t(w) * size_t(h));
    uint8_t* out = pixels.data();
    for (int yy = 0; yy < h; ++yy) {
        const TColor32* line = bitmap.ScanLine(yy);
        for (int xx = 0; xx < w; ++xx) {
            const int r = RedComponent(line[xx]), g = GreenComponent(line[xx]), b = BlueComponent(line[xx]);
            *out++ = uint8_t((30 * r + 59 * g + 11 * b) / 100);
        }
    }
    return pixels;
}

std::unique_ptr<TDicomAttributes> BitmapToDataset(const TPlmBitmap32& bitmap, uint8_t mode) {
    auto a = std::make_unique<TDicomAttributes>();
    const bool grey = mode == 1;
    const int w = bitmap.Width(), h = bitmap.Height();
    a->SetInteger(0x0028, 0x0011, w);
    a->SetInteger(0x0028, 0x0010, h);
    a->SetString(0x0008, 0x0070, BitmapDatasetManufacturer);
    a->SetInteger(0x0028, 0x0002, grey ? 1 : 3);
    a->SetString(0x0028, 0x0004, grey ? "MONOCHROME2" : "RGB");
    if (!grey) a->SetInteger(0x0028, 0x0006, 0);
    a->SetInteger(0x0028, 0x0100, 8);
    a->FindOrAdd(0x0028, 0x0034)->AddTextValues("1\\1");
    a->SetInteger(0x0028, 0x0101, 8);
    a->SetInteger(0x0028, 0x0102, 7);
    a->SetInteger(0x0028, 0x0103, 0);

    std::vector<uint8_t> pixels;
    if (grey) {
        pixels = BitmapGreyPixels(bitmap);
    } else {
        pixels.resize(size_t(w) * size_t(h) * 3);
        uint8_t* out = pixels.data();
        for (int yy = 0; yy < h; ++yy) {
            const TColor32* line = bitmap.ScanLine(yy);
            for (int xx = 0; xx < w; ++xx) {
                *out++ = uint8_t(RedComponent(line[xx]));
                *out++ = uint8_t(GreenComponent(line[xx]));
                *out++ = uint8_t(BlueComponent(line[xx]));
            }
        }
    }
    a->FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(kImplicitLittleEndian, std::move(pixels)));
    return a;
}

} // namespace vistrel
