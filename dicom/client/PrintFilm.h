#pragma once
// The print settings of the worker's print job, the film sizes they name and the
// image of one image box: a data set rendered at the printer's resolution into the
// box of a film, as the film box's image boxes take it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

class TDicomAttributes;
class TDicomDataset;
class TTextSink;

VISTREL_EXCEPTION(EPrintSettingsError, Exception);

// Set by the caller before a print job; the worker thread holds them as its own fields.
struct TPrintSettings {
    // Colour print management, RGB images; else grayscale.
    bool ColorPrint = false;
    int32_t NumberOfCopies = 1;
    std::string MediumType;
    std::string FilmDestination;
    std::string ImageDisplayFormat;
    // "PORTRAIT" selects portrait, any other text landscape.
    std::string FilmOrientation;
    std::string FilmSizeID;
    std::string SmoothingType;
    std::string BorderDensity;
    std::string EmptyImageDensity;
    std::string Trim;
    int32_t MinDensity = 0;
    int32_t MaxDensity = 320;
    std::string ImageBoxMagnificationType;
    std::string Polarity;
    // First data set of DatasetList printed.
    int32_t FirstIndex = 0;
    // At most this many image boxes filled per film box.
    int32_t ImagesPerFilm = 1;
    // "1200 DPI" ... "75 DPI"; any other text means 150 dots per inch.
    std::string PrintResolution;
    // Image boxes across and down the film; the caller sets them.
    int32_t FilmColumns = 0;
    int32_t FilmRows = 0;
    // Pixels taken off the width and the height of each image box.
    int32_t BoxMargin = 0;
    // The image is sized to its box; else it keeps the size of the rendered source.
    bool FitToBox = true;
    // Corner texts and rulers on the printed images.
    bool PrintOverlayText = true;
    // Given to the ruler painter for both rulers.
    int32_t PrintRulers = 1;
    // Texts and rulers only on the first image box of each film box.
    bool OverlayOnFirstOnly = false;
};

// Film width and height in inches; an unknown FilmSizeID raises EPrintSettingsError
// "Error paper or film size setting".
struct TFilmDimensions {
    double Width = 0;
    double Height = 0;
};
TFilmDimensions FilmDimensions(const std::string& filmSizeID, const std::string& orientation);
// Dots per inch of a resolution text.
int PrintDotsPerInch(const std::string& resolution);

// The size of one image box in pixels, before the margin.
struct TFilmBoxSize {
    int Width = 0;
    int Height = 0;
};
TFilmBoxSize FilmBoxSize(const TPrintSettings& settings);

// Raises EPrintSettingsError for settings a job cannot print with: no columns or rows,
// a margin that leaves no pixel of a box, fewer than one image per film, an unknown film
// size.
void CheckPrintSettings(const TPrintSettings& settings);

// The image of data set D for image box j (from 0): its current frame rendered without
// overlay texts, scaled (and centred at zoom 1, else zoomed and panned) with a cubic
// kernel into the box, its annotations over it, the corner texts and rulers as the
// settings ask; 8-bit MONOCHROME2, or RGB with ColorPrint. A data set without an image,
// a frame that does not render and a box too large for a bitmap raise. textSink, when
// given, receives the texts written on the box (layout tests).
std::unique_ptr<TDicomAttributes> PrepareFilmImage(const TPrintSettings& settings, TDicomDataset& dataset,
                                                   int boxIndex, TTextSink* textSink = nullptr);

// A UID prefix ending in "." under DefaultImplementationUIDRoot, new at every call (time,
// process and a sequence of this process): the instance UIDs of one job.
std::string NewPrintUIDPrefix();

} // namespace vistrel
