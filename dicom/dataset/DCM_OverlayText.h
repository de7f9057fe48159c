#pragma once
// Texts over a rendered frame: patient and acquisition data in the four corners
// (by modality and manufacturer, or from the image's templates), the window and
// the zoom, the patient-direction letters at the edges and the scale bars. The
// image's templates (TOverlayTextTemplates) are declared with the image.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

class TBitmap;
class TCanvas;
class TDicomAttributes;
class TDicomImage;
class TPlmBitmap32;

// Corner codes of the corner writers.
enum TOverlayCorner : uint8_t { ocTopLeft = 0, ocBottomLeft = 1, ocTopRight = 2, ocBottomRight = 3 };

// ESC and the two characters after it dropped, "^" dropped, "=" made a blank.
std::string CleanOverlayText(std::string_view text);

// The template with each "[group,element]" replaced by that attribute's text.
// Raises EConvertError for a field whose group or element is not an integer of
// 0..FFFF (a "," outside brackets makes an empty one).
std::string SubstituteTemplate(std::string_view templateText, TDicomAttributes* attributes);

// Up to three patient-direction letters (L/R, P/A, S/I) of a direction, the
// strongest axis first, axes of magnitude 0.2 or less left out.
std::string OrientationLetters(const std::array<double, 3>& direction, bool negate);

// Text at line `line` (from 1) of a corner; nothing for an empty text.
void WriteCornerText32(TDicomImage& image, TPlmBitmap32& bitmap, uint8_t corner, std::string_view text, int line);
void WriteCornerText24(TDicomImage& image, TCanvas& canvas, int width, std::string_view text, int line, int corner,
                       int height);

// Corner texts and zoom of a 32-bit target; sets the image's overlay font size.
void DrawOverlayText(TDicomImage& image, TPlmBitmap32& bitmap);
// Corner texts of a 24-bit target (templates, else the layout of the modality).
void DrawOverlayText24(TDicomImage& image, TBitmap& bitmap);
// Body part and series description when GraphicsSign (2811,020D) is 1.
void DrawGraphicsSignText(TDicomImage& image, TPlmBitmap32& bitmap);
// Direction letters at the middle of the four edges, following turns and flips.
void DrawOrientationLabels(TDicomImage& image, TPlmBitmap32& bitmap);
// Centimetre (or millimetre) scale bars at the right and bottom edges.
void DrawRulers(TDicomImage& image, TPlmBitmap32& bitmap, bool vertical, bool horizontal);

} // namespace vistrel
