/*
 * Turns print settings and a data set into the pixels of one image box. Film size, orientation,
 * resolution and the column and row counts give the box in pixels; the picture is rendered, scaled
 * and placed on a bitmap, annotated, and converted to a data set item. Invalid settings throw
 * EPrintSettingsError, so the settings check belongs before the job's first image. The UID prefix
 * for the job's print objects is also made here.
 */
#include "dicom/client/PrintFilm.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_OverlayText.h"
#include "platform/graphics/DCM32.h"
#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/graphics/DCM32_Transforms.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// Id is compared exactly, including case. Both sides are in inches, so metric sizes are divided by
// 2.54 or 25.4.
struct TFilmSize {
    const char* Id;
    double ShortSide;
    double LongSide;
};

// Inches, portrait.
const TFilmSize FilmSizes[] = {
    {"14INX17IN", 14, 17},
    {"14INX14IN", 14, 14},
    {"11INX17IN", 11, 17},
    {"11INX14IN", 11, 14},
    {"10INX14IN", 10, 14},
    {"10INX12IN", 10, 12},
    {"8_5INX11IN", 8.5, 11},
    {"8INX10IN", 8, 10},
    {"24CMX30CM", 24 / 2.54, 30 / 2.54},
    {"24CMX24CM", 24 / 2.54, 24 / 2.54},
    {"A4", 210 / 25.4, 297 / 25.4},
    {"A3", 297 / 25.4, 420 / 25.4},
};

struct TResolution {
    const char* Text;
    int DotsPerInch;
};

const TResolution Resolutions[] = {{"1200 DPI", 1200}, {"600 DPI", 600}, {"300 DPI", 300}, {"200 DPI", 200},
                                   {"150 DPI", 150},   {"100 DPI", 100}, {"75 DPI", 75}};

// Used for an empty or unlisted resolution text.
constexpr int DefaultDotsPerInch = 150;
constexpr uint8_t GreyBitmapMode = 1;
constexpr uint8_t ColourBitmapMode = 2;

} // namespace

// Any orientation other than "PORTRAIT", even an empty one, gives landscape: "8INX10IN" is then 10
// wide and 8 high. An unlisted size throws, since no default is assumed.
TFilmDimensions FilmDimensions(const std::string& filmSizeID, const std::string& orientation) {
    for (const TFilmSize& size : FilmSizes) {
        if (filmSizeID != size.Id) continue;
        if (orientation == "PORTRAIT") return {size.ShortSide, size.LongSide};
        return {size.LongSide, size.ShortSide};
    }
    throw EPrintSettingsError("Error paper or film size setting");
}

int PrintDotsPerInch(const std::string& resolution) {
    for (const TResolution& known : Resolutions)
        if (resolution == known.Text) return known.DotsPerInch;
    return DefaultDotsPerInch;
}

// The size of one box in pixels. For "8INX10IN" in portrait at 300 DPI with 2 columns and 2 rows,
// it is 2400 / 2 = 1200 by 3000 / 2 = 1500.
TFilmBoxSize FilmBoxSize(const TPrintSettings& settings) {
    // Must come before the divisions below.
    if (settings.FilmColumns <= 0 || settings.FilmRows <= 0)
        throw EPrintSettingsError("FilmColumns and FilmRows must be at least 1");
    const TFilmDimensions film = FilmDimensions(settings.FilmSizeID, settings.FilmOrientation);
    const double dots = PrintDotsPerInch(settings.PrintResolution);
    return {RoundInt(dots * film.Width / settings.FilmColumns), RoundInt(dots * film.Height / settings.FilmRows)};
}

// BoxMargin is taken once from each dimension, not once per side. For a 1200 by 1500 box, 1199
// still passes with one column left, and 1200 is refused.
void CheckPrintSettings(const TPrintSettings& settings) {
    const TFilmBoxSize box = FilmBoxSize(settings);
    if (settings.ImagesPerFilm < 1) throw EPrintSettingsError("ImagesPerFilm must be at least 1");
    if (settings.FitToBox && (settings.BoxMargin < 0 || box.Width - settings.BoxMargin < 1 ||
                              box.Height - settings.BoxMargin < 1))
        throw EPrintSettingsError("BoxMargin " + std::to_string(settings.BoxMargin) + " leaves no pixel of an image box of " +
                                  std::to_string(box.Width) + " x " + std::to_string(box.Height));
}

std::unique_ptr<TDicomAttributes> PrepareFilmImage(const TPrintSettings& settings, TDicomDataset& dataset,
                                                   int boxIndex, TTextSink* textSink) {
    const TFilmBoxSize box = FilmBoxSize(settings);
    TDicomImage* image = dataset.Attributes ? dataset.Attributes->ImageData() : nullptr;
    if (!image) throw Exception("The data set holds no image to print");
    TPlmBitmap32 source;
    if (!DrawToBitmap32(*image, source, false) || source.Empty())
        throw Exception("The image of the data set cannot be rendered for printing");
    source.SetResampler(std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>()));

    TPlmBitmap32 target;
    if (settings.FitToBox)
        target.SetSize(box.Width - settings.BoxMargin, box.Height - settings.BoxMargin);
    else
        target.SetSize(source.Width(), source.Height());
    target.SetTextSink(textSink);

    const double sw = source.Width(), sh = source.Height();
    const double tw = target.Width(), th = target.Height();
    // The smaller ratio keeps the whole picture inside the target. A 1000 by 500 source on 1200 by
    // 1500 gives min(3, 1.2) = 1.2, so it becomes 1200 by 600 and is centred at x 0, y 450.
    double scale = std::min(th / sh, tw / sw);
    int x = 0, y = 0;
    // A zoom within 0.01 of 1 counts as none: the picture is centred and the pan is ignored.
    if (std::abs(image->Zoom - 1) <= 0.01) {
        x = RoundInt((tw - scale * sw) / 2);
        y = RoundInt((th - scale * sh) / 2);
    } else {
        // The pan is in source pixels and is scaled with the picture. With a fit of 1.2, Zoom 2
        // and PanX 10, the scale is 2.4 and x is 24.
        scale *= image->Zoom;
        x = RoundInt(image->PanX * scale);
        y = RoundInt(image->PanY * scale);
    }
    TAffineTransformation transform;
    transform.SrcRect = {0, 0, sw - 1, sh - 1};
    // The transform maps pixel centres; the offsets place the picture's edges, so the
    // scale acts about the source's corner (-0.5, -0.5) and the result's corner is (x, y).
    transform.Translate(0.5, 0.5);
    // With scale 2 and x 0, the centre of source pixel 0 goes to 0.5, then 1, then back to 0.5,
    // the middle of target pixels 0 and 1 that it now covers.
    transform.Scale(scale, scale);
    transform.Translate(x - 0.5, y - 0.5);
    Transform(target, source, transform);
    // Drawn after the picture so that it stays on top, with the same offset and scale so that it
    // stays aligned.
    DrawAnnotations(*image, target, x, y, float(scale));

    // boxIndex restarts at 0 on each film, so OverlayOnFirstOnly means the first box of every
    // film.
    if (settings.PrintOverlayText && (!settings.OverlayOnFirstOnly || boxIndex == 0)) {
        DrawOverlayText(*image, target);
        DrawRulers(*image, target, settings.PrintRulers != 0, settings.PrintRulers != 0);
    }
    std::unique_ptr<TDicomAttributes> item =
        BitmapToDataset(target, settings.ColorPrint ? ColourBitmapMode : GreyBitmapMode);
    // an image box takes the image pixel attributes only: printers refuse the manufacturer
    item->Delete(0x0008, 0x0070);
    return item;
}

// The process id separates processes, and the atomic counter separates calls within the same
// millisecond, from several threads too. The closing dot lets the caller append its own number.
std::string NewPrintUIDPrefix() {
    static std::atomic<uint64_t> sequence{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return DefaultImplementationUIDRoot() + "." + std::to_string(ms) + "." + std::to_string(getpid()) + "." +
           std::to_string(++sequence) + ".";
}

} // namespace vistrel
