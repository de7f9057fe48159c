/*
 * Paints texts, direction letters and scale bars over a frame that is already rendered. A drawing
 * entry point picks the image's own templates or, without them, a layout by modality; the layout
 * turns attributes into texts and hands each one, with its corner and line, to a TCornerWrite
 * callback. That callback is bound to the 32-bit or the 24-bit writer, so one layout serves both
 * targets, with is24 choosing where they differ. The writers clean the text, measure it and only
 * then place it, so the font must be set before. OverlayFontSize on the image is shared: the
 * 32-bit painters set it and the 24-bit layouts reuse it.
 */
#include "dicom/dataset/DCM_OverlayText.h"

#include <cmath>
#include <functional>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomText.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr char kEscape = 27;
// Pixels kept free between a corner text and the left or right edge of the bitmap.
constexpr int kMarginX = 6;

// Writes one text at a corner and line; empty texts are skipped by the writers.
using TCornerWrite = std::function<void(int corner, int line, const std::string& text)>;

std::string Text(TDicomAttributes& a, uint16_t group, uint16_t element) { return a.GetString(group, element); }

bool Present(TDicomAttributes& a, uint16_t group, uint16_t element) { return a.Find(group, element) != nullptr; }

// Value `index` of an element as integer or float; 0 when absent.
int IntegerValue(TDicomAttributes& a, uint16_t group, uint16_t element, int index) {
    TDicomAttribute* at = a.Find(group, element);
    return at ? at->GetAsInteger(index) : 0;
}

double FloatValue(TDicomAttributes& a, uint16_t group, uint16_t element, int index) {
    TDicomAttribute* at = a.Find(group, element);
    return at ? at->GetAsFloat(index) : 0;
}

// The element's text read as a DICOM decimal ("." separator).
bool Decimal(TDicomAttributes& a, uint16_t group, uint16_t element, double& value) {
    return TryDicomStrToFloat(a.GetString(group, element), value);
}

std::string WindowText(TDicomImage& image) {
    return "W:" + IntToStr(image.WindowWidth) + " L:" + IntToStr(image.WindowCenter);
}

// Numbers are padded to five places so that the text keeps its width while the window changes: 400
// and 40 give "W =   400  L =    40".
std::string WindowText5(TDicomImage& image) {
    return Format("W = %5d  L = %5d", {image.WindowWidth, image.WindowCenter});
}

// Corners follow TOverlayCorner. Lines count downwards from the top edge in corners 0 and 2 but
// upwards from the bottom edge in 1 and 3, so a higher line number in a bottom corner stands
// higher. Two texts given the same corner and line would overprint each other.
void GenericLayout(TDicomImage& image, TDicomAttributes& a, bool multiFrame, const TCornerWrite& write) {
    write(0, 1, Format("%s %s %s", {Text(a, 0x0010, 0x0010), Text(a, 0x0010, 0x0040), Text(a, 0x0010, 0x1010)}));
    write(0, 2, Text(a, 0x0010, 0x0020));
    write(0, 3, Text(a, 0x0020, 0x0010));
    write(0, 4, Text(a, 0x0008, 0x0020));
    write(0, 5, Text(a, 0x0008, 0x0030));
    write(0, 6, "IMA " + Text(a, 0x0020, 0x0013));
    if (multiFrame) write(0, 7, "FRAME " + IntToStr(image.CurrentFrame));
    write(2, 2, Text(a, 0x0008, 0x0080));
    bool sign = a.GetInteger(0x2811, 0x020D) == 1;
    write(2, 3, sign ? Text(a, 0x0018, 0x0015) : Text(a, 0x0008, 0x1090));
    write(2, 4, sign ? Text(a, 0x0008, 0x103E) : Text(a, 0x0018, 0x1020));
    write(3, 1, WindowText(image));
}

void CTLayout(TDicomImage& image, TDicomAttributes& a, bool is24, const TCornerWrite& write) {
    std::string age = Text(a, 0x0010, 0x1010);
    // Without an age the name stands alone, and the sex is left out with it.
    write(0, 1,
          age.empty() ? Text(a, 0x0010, 0x0010)
                      : Format("%s %s %s", {Text(a, 0x0010, 0x0010), Text(a, 0x0010, 0x0040), age}));
    write(0, 2, Text(a, 0x0010, 0x0020));
    write(0, 3, Text(a, 0x0010, 0x0030));
    // The acquisition date and time are preferred to those of the content. The presence of the
    // element decides, not its text, so an acquisition date that is present but empty does not
    // fall back.
    write(0, 4, Present(a, 0x0008, 0x0022) ? Text(a, 0x0008, 0x0022) : Text(a, 0x0008, 0x0023));
    write(0, 5, Present(a, 0x0008, 0x0032) ? Text(a, 0x0008, 0x0032) : Text(a, 0x0008, 0x0033));
    write(0, 6, "TP " + Text(a, 0x0020, 0x1041));
    write(0, 7, "IMA " + (Present(a, 0x0020, 0x0013) ? Text(a, 0x0020, 0x0013) : Text(a, 0x0020, 0x0012)));
    write(0, 8, "SEQ " + Text(a, 0x0020, 0x0011));
    write(0, 9, Text(a, 0x0008, 0x103E));
    write(2, 2, Text(a, 0x0008, 0x0080));
    write(2, 3, Text(a, 0x0008, 0x1090));
    write(2, 4, Text(a, 0x0018, 0x1020));
    write(1, 8, Format("kV %s", {Text(a, 0x0018, 0x0060)}));
    write(1, 7, Format("mA %s", {Text(a, 0x0018, 0x1151)}));
    if (!Text(a, 0x0018, 0x0050).empty()) {
        // A value that is no decimal ends these three lines there.
        double thickness = 0, tilt = 0;
        // The tests are nested, so the slice line depends on the tilt too: a thickness of 5 with a
        // tilt that does not parse shows "Ti    5.0" and neither GT nor SL.
        if (Decimal(a, 0x0018, 0x0050, thickness)) {
            write(1, 6, Format("Ti %6.1f", {thickness}));
            if (Decimal(a, 0x0018, 0x1120, tilt)) {
                write(1, 5, Format("GT %6.1f", {tilt}));
                write(1, 4, Format("SL %6.1f", {thickness}));
            }
        }
    }
    // Both elements must be there before the line is written. The 24-bit target reads the values
    // as floats rounded to whole numbers, the 32-bit one as integers.
    if (Present(a, 0x0021, 0x1011) && Present(a, 0x0021, 0x1120)) {
        if (is24)
            write(1, 3,
                  Format("%4.0f  %4.0f/%4.0f", {FloatValue(a, 0x0021, 0x1120, 0), FloatValue(a, 0x0021, 0x1011, 0),
                                               FloatValue(a, 0x0021, 0x1011, 1)}));
        else
            write(1, 3,
                  Format("%d  %d/%d", {IntegerValue(a, 0x0021, 0x1120, 0), IntegerValue(a, 0x0021, 0x1011, 0),
                                       IntegerValue(a, 0x0021, 0x1011, 1)}));
    }
    write(1, 2, Text(a, 0x0018, 0x1210));
    write(1, 1, "001 940");
    write(3, 1, WindowText(image));
}

void MRLayoutA(TDicomImage& image, TDicomAttributes& a, bool is24, const TCornerWrite& write) {
    write(0, 1, Format("%s %sT %s", {Text(a, 0x0008, 0x1090), Text(a, 0x0018, 0x0087), Text(a, 0x0008, 0x1010)}));
    write(0, 2, "Ex: " + Text(a, 0x0020, 0x0010));
    write(0, 3, "Se: " + Text(a, 0x0020, 0x0011));
    write(0, 4, "Im: " + Text(a, 0x0020, 0x0013));
    write(0, 5, Text(a, 0x0008, 0x103E));
    write(0, 10, "ET: " + Text(a, 0x0018, 0x0091));
    write(2, 2, Text(a, 0x0008, 0x0080));
    write(2, 3, Text(a, 0x0010, 0x0010));
    write(2, 4, Format("%s %s %s", {Text(a, 0x0010, 0x0040), Text(a, 0x0010, 0x1010), Text(a, 0x0010, 0x0020)}));
    write(2, 6, Text(a, 0x0008, 0x0021));
    write(2, 7, Text(a, 0x0008, 0x0031));
    write(2, 8, "Mag=" + Text(a, 0x0018, 0x0021));
    write(1, 11, is24 ? Text(a, 0x0018, 0x0020) : Text(a, 0x0019, 0x109C));
    write(1, 10, Format("TR:%d", {a.GetInteger(0x0018, 0x0080)}));
    write(1, 9, Format("TE:%s/Ef", {Text(a, 0x0018, 0x0081)}));
    write(1, 8, Format("EC:%d/1 %dkHz", {a.GetInteger(0x0018, 0x0086), 11}));
    write(1, 6, Text(a, 0x0018, 0x1250));
    // Spacing times pixel count gives the field of view in the spacing's unit, cut to whole
    // numbers: 0.05 x 512 = 25.6 shows as 25. MRLayoutB multiplies by 10 first and shows 256.
    write(1, 5,
          Format("FOV:%dx%d", {TruncInt(image.PixelSpacingX * image.Columns), TruncInt(image.PixelSpacingY * image.Rows)}));
    write(1, 4, is24 ? std::string("5.0thk/1.0sp") : Format("%d.0 thk/ %d.0sp", {a.GetInteger(0x0018, 0x0050), 1}));
    write(1, 3, Format("15/4:%d", {a.GetInteger(0x0018, 0x0095)}));
    // Acquisition Matrix holds frequency rows, frequency columns, phase rows and phase columns,
    // with zeros in the pair not used. A first value other than 0 pairs values 0 and 3, otherwise
    // 1 and 2 are taken: 256\0\0\192 and 0\256\192\0 both show 256*192.
    TDicomAttribute* matrix = a.Find(0x0018, 0x1310);
    if (matrix && matrix->GetCount() >= 1) {
        int v1 = matrix->GetAsInteger(0);
        if (v1 != 0)
            write(1, 2, Format("%d*%d/4 NEX", {v1, matrix->GetAsInteger(3)}));
        else
            write(1, 2, Format("%d*%d/4 NEX", {matrix->GetAsInteger(1), matrix->GetAsInteger(2)}));
    }
    write(1, 1, Text(a, 0x0018, 0x0022));
    write(3, 1, WindowText5(image));
}

void MRLayoutB(TDicomImage& image, TDicomAttributes& a, bool is24, const TCornerWrite& write) {
    write(0, 1, Format("%s %s %s", {Text(a, 0x0010, 0x0010), Text(a, 0x0010, 0x0040), Text(a, 0x0010, 0x1010)}));
    write(0, 2, Text(a, 0x0010, 0x0020));
    write(0, 3, Text(a, 0x0010, 0x0030));
    write(0, 4, Text(a, 0x0008, 0x0023));
    write(0, 5, Text(a, 0x0008, 0x0033));
    write(0, 6, "IMAGE " + Text(a, 0x0020, 0x0013));
    write(0, 7, "SPI " + Text(a, 0x0020, 0x0011));
    std::string coil = Text(a, 0x0018, 0x1250);
    write(0, 8, coil.empty() ? Text(a, 0x0008, 0x103E) : coil);
    write(2, 2, Text(a, 0x0008, 0x0080));
    write(2, 3, Text(a, 0x0008, 0x1090));
    write(2, 4, Text(a, 0x0018, 0x1020));
    write(1, 8, Text(a, 0x0018, 0x0024));
    write(1, 7, "  *");
    write(1, 6, Text(a, 0x0018, 0x0020));
    write(1, 5, Format("TR %8d", {a.GetInteger(0x0018, 0x0080)}));
    write(1, 4, Format("TE %6d/1", {a.GetInteger(0x0018, 0x0081)}));
    write(1, 3, "TA    01:46");
    write(1, 2, "AC          1");
    write(1, 1, std::string(22, ' ') + Text(a, 0x0020, 0x4000));
    // A value that is no decimal leaves its line out.
    double value = 0;
    // The empty test comes first, then the parse, so value is formatted only after Decimal has
    // filled it. The 24-bit target shows one decimal, the 32-bit target two.
    if (!Text(a, 0x0020, 0x1041).empty() && Decimal(a, 0x0020, 0x1041, value))
        write(3, 7, Format(is24 ? "SP%15.1f" : "SP%15.2f", {value}));
    if (!Text(a, 0x0018, 0x0050).empty() && Decimal(a, 0x0018, 0x0050, value))
        write(3, 6, Format(is24 ? "SL%15.1f" : "SL%15.2f", {value}));
    write(3, 5,
          Format("FoV%5d*%5d", {TruncInt(image.PixelSpacingX * image.Columns * 10),
                                TruncInt(image.PixelSpacingY * image.Rows * 10)}));
    write(3, 3, "Tra>Cor    -10");
    write(3, 1, WindowText(image));
}

// The layout of the modality (and, for MR, the manufacturer).
void ModalityLayout(TDicomImage& image, TDicomAttributes& a, bool is24, bool multiFrame, const TCornerWrite& write) {
    std::string modality = Text(a, 0x0008, 0x0060);
    // Only the first two characters count, and case matters. An empty manufacturer compares
    // unequal without raising and so goes to MRLayoutB.
    if (modality == "MR" && Text(a, 0x0008, 0x0070).compare(0, 2, "GE") == 0)
        MRLayoutA(image, a, is24, write);
    else if (modality == "MR")
        MRLayoutB(image, a, is24, write);
    else if (modality == "CT")
        CTLayout(image, a, is24, write);
    else
        GenericLayout(image, a, multiFrame, write);
}

// Each template at its corner and line; a template that does not substitute is left out.
void TemplateTexts(TDicomImage& image, TDicomAttributes* a, const TCornerWrite& write) {
    for (const TOverlayTextTemplate& t : image.OverlayTemplates) {
        // Positions are stored from 1 and written from 0, so 1 is the top left corner. Positions 5
        // and 6 pass as corners 4 and 5, which the 32-bit writer puts at the bitmap's origin and
        // the 24-bit writer at the bottom right.
        if (t.Position < 1 || t.Position > 6) continue;
        std::string text;
        // The catch sits inside the loop so that a malformed template loses its own line and the
        // rest are still written.
        try {
            text = SubstituteTemplate(t.Text, a);
        } catch (const EConvertError&) {
            continue;
        }
        // The unsigned line is capped before the cast, as a larger value would turn negative.
        write(int(t.Position) - 1, int(std::min<uint32_t>(t.Line, INT32_MAX)), text);
    }
    // The institution name and the window are added to the templates' own texts. Without
    // attributes the templates yield empty texts, which the writers skip, so the window alone
    // remains.
    if (a) write(2, 2, Text(*a, 0x0008, 0x0080));
    write(3, 1, WindowText5(image));
}

int FieldNumber(const std::string& field) {
    int value = StrToInt(Trim(field));
    // The range check keeps the later casts to uint16_t lossless; 65536 would otherwise wrap to 0
    // and read another element.
    if (value < 0 || value > 0xFFFF) throw EConvertError("'" + field + "' is not a valid tag number");
    return value;
}

// Line y of a corner for texts h pixels high on a bitmap H pixels high.
int CornerY(int corner, int line, int h, int height) {
    int64_t y = (corner == 0 || corner == 2) ? int64_t(h) * (int64_t(line) - 1)
                                             : int64_t(height) - int64_t(h) * (int64_t(line) + 1);
    return ClampToInt(y);
}

// Stored labels moved with the quarter turns, then flipped.
struct TEdgeLabels {
    std::string Left, Right, Top, Bottom;
};

// Each turn is a quarter counterclockwise: the top label moves to the left edge and the right one
// to the top. Left R, Right L, Top A, Bottom P become Left A, Right P, Top L, Bottom R after one
// turn. The double modulo brings negative turns into 0..3, so -1 acts as 3. Flips must follow the
// turns because they swap edges as displayed; done before a quarter turn they would act on the
// other axis.
TEdgeLabels TurnLabels(TEdgeLabels s, int turns, bool flipHorizontal, bool flipVertical) {
    switch (((turns % 4) + 4) % 4) {
    case 1: s = {s.Top, s.Bottom, s.Right, s.Left}; break;
    case 2: s = {s.Right, s.Left, s.Bottom, s.Top}; break;
    case 3: s = {s.Bottom, s.Top, s.Left, s.Right}; break;
    default: break;
    }
    if (flipHorizontal) std::swap(s.Left, s.Right);
    if (flipVertical) std::swap(s.Top, s.Bottom);
    return s;
}

// The image plane's row and column direction turned into edge labels.
TEdgeLabels StoredLabels(TDicomImage& image) {
    TImagePlane plane;
    image.GetImagePlane(plane);
    const std::array<double, 3> row{plane.RowDirection.X, plane.RowDirection.Y, plane.RowDirection.Z};
    const std::array<double, 3> column{plane.ColumnDirection.X, plane.ColumnDirection.Y, plane.ColumnDirection.Z};
    // The direction points towards the right or bottom edge, so the left and top edges take the
    // negated one. A row of (1,0,0) gives R on the left and L on the right.
    return {OrientationLetters(row, true), OrientationLetters(row, false), OrientationLetters(column, true),
            OrientationLetters(column, false)};
}

// Ticks of one bar from `from` to `to` every `step` pixels; the 1st, 6th, 11th ... long.
template <typename DrawTick>
void Ticks(double from, double to, double step, DrawTick&& tick) {
    // The step must be positive or the loop would not end; DrawRulers passes only steps of at
    // least 1. From 30 to 70 by 8 the ticks fall at 30, 38, 46, 54, 62 and 70, with 30 and 70
    // long.
    int n = 0;
    for (double v = from; v <= to; v += step, ++n) tick(RoundInt(v), n % 5 == 0 ? 10 : 5);
}

} // namespace

std::string CleanOverlayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // With the loop's own increment this passes three characters. An escape near the end moves
        // the index beyond the size, which simply ends the loop.
        if (c == kEscape)
            i += 2;
        else if (c == '^')
            continue;
        else
            out += c == '=' ? ' ' : c;
    }
    return out;
}

// Works as a small state machine: "[" starts collecting, "," closes the group and "]" closes the
// element. The numbers are plain integers, so "Age [16,4112]" reads (0010,1010). The group is kept
// between fields, so one without a comma uses the last group, or 0 at first. A "]" outside a field
// is copied as text, and a field left open at the end is dropped.
std::string SubstituteTemplate(std::string_view templateText, TDicomAttributes* attributes) {
    if (templateText.empty() || !attributes) return std::string();
    std::string out, field;
    bool inField = false;
    int group = 0;
    for (char c : templateText) {
        if (c == '[') {
            inField = true;
            field.clear();
        } else if (c == ',') {
            group = FieldNumber(field);
            field.clear();
        } else if (c == ']' && inField) {
            int element = FieldNumber(field);
            out += attributes->GetString(uint16_t(group), uint16_t(element));
            inField = false;
            field.clear();
        } else if (inField) {
            field += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string OrientationLetters(const std::array<double, 3>& direction, bool negate) {
    std::array<double, 3> d = direction;
    if (negate)
        for (double& v : d) v = -v;
    // Patient axes in DICOM grow towards the left, the back and the head, so the sign of each
    // component picks its letter.
    const char letters[3] = {d[0] >= 0 ? 'L' : 'R', d[1] >= 0 ? 'P' : 'A', d[2] >= 0 ? 'S' : 'I'};
    // A NaN component counts as 0.
    double magnitude[3];
    for (int axis = 0; axis < 3; ++axis) magnitude[axis] = std::isnan(d[axis]) ? 0 : std::fabs(d[axis]);
    bool used[3] = {false, false, false};
    std::string out;
    // Each round takes the strongest axis not yet used, and a tie goes to the earlier one. As the
    // rest can only be weaker, the first magnitude of 0.2 or less ends the search: (0.8, 0.1,
    // -0.6) gives "L I".
    for (int round = 0; round < 3; ++round) {
        int best = -1;
        for (int axis = 0; axis < 3; ++axis)
            if (!used[axis] && (best < 0 || magnitude[axis] > magnitude[best])) best = axis;
        if (!(magnitude[best] > 0.2)) break;
        out += letters[best];
        out += ' ';
        used[best] = true;
    }
    return Trim(out);
}

void WriteCornerText32(TDicomImage& image, TPlmBitmap32& bitmap, uint8_t corner, std::string_view text, int line) {
    if (text.empty()) return;
    std::string clean = CleanOverlayText(text);
    // The size must be set before measuring, since the right and bottom corners are placed by the
    // text's width and height.
    bitmap.Font.SetSize(image.OverlayFontSize);
    int h = bitmap.TextHeight(clean), w = bitmap.TextWidth(clean);
    int x = 0, y = 0;
    // A corner code above 3 keeps the position 0, 0, whatever the line.
    if (corner <= 3) {
        x = corner < 2 ? kMarginX : bitmap.Width() - w - kMarginX;
        y = CornerY(corner, line, h, bitmap.Height());
    }
    // Black text gets a white copy one pixel down and right, drawn second so that it lies on top
    // and the black remains as an edge. Other colours are drawn once.
    if (image.OverlayTextColor == clBlack32) {
        bitmap.Font.Color = clBlack32;
        bitmap.TextOut(x, y, clean);
        bitmap.Font.Color = clWhite32;
        bitmap.TextOut(x + 1, y + 1, clean);
    } else {
        bitmap.Font.Color = image.OverlayTextColor;
        bitmap.TextOut(x, y, clean);
    }
}

void WriteCornerText24(TDicomImage&, TCanvas& canvas, int width, std::string_view text, int line, int corner,
                       int height) {
    if (text.empty()) return;
    std::string clean = CleanOverlayText(text);
    // Measures with the font the canvas already has; unlike the 32-bit writer, this one sets no
    // size.
    int h = canvas.TextHeight(clean), w = canvas.TextWidth(clean);
    int c = corner > 2 ? 3 : std::max(corner, 0);
    int x = c < 2 ? kMarginX : width - w - kMarginX;
    int y = CornerY(c, line, h, height);
    // The clear brush leaves the text background unpainted, so the second copy does not wipe out
    // the first.
    canvas.Brush.Style = bsClear;
    canvas.Font.Color = clWhite32;
    canvas.TextOut(x, y, clean);
    canvas.Font.Color = clBlack32;
    canvas.TextOut(x + 1, y + 1, clean);
}

void DrawOverlayText(TDicomImage& image, TPlmBitmap32& bitmap) {
    image.OverlayFontSize = OverlayFontSize(image, bitmap.Width(), bitmap.Height());
    TCornerWrite write = [&](int corner, int line, const std::string& text) {
        // Clamped before the cast, as a corner of 256 would otherwise wrap to 0, the top left.
        WriteCornerText32(image, bitmap, uint8_t(std::clamp(corner, 0, 255)), text, line);
    };
    TDicomAttributes* a = image.Attributes;
    if (!image.OverlayTemplates.empty())
        TemplateTexts(image, a, write);
    else if (a) {
        // Here two or more frames always take the generic layout, whatever the modality, for its
        // FRAME line. The 24-bit painter keeps the modality's layout and passes the flag on.
        bool multiFrame = image.GetFrameCount() >= 2;
        if (multiFrame)
            GenericLayout(image, *a, true, write);
        else
            ModalityLayout(image, *a, false, false, write);
    }
    // The zoom stands one line above the window text and is written even without attributes; a
    // Zoom of 1.5 shows "Z: 150%".
    write(3, 2, "Z: " + FloatToStrF(image.Zoom * 100, TFloatFormat::ffFixed, 15, 0) + "%");
}

void DrawOverlayText24(TDicomImage& image, TBitmap& bitmap) {
    TCanvas& canvas = bitmap.Canvas();
    TCornerWrite write = [&](int corner, int line, const std::string& text) {
        WriteCornerText24(image, canvas, bitmap.Width(), text, line, corner, bitmap.Height());
    };
    TDicomAttributes* a = image.Attributes;
    if (!image.OverlayTemplates.empty()) {
        TemplateTexts(image, a, write);
        return;
    }
    if (!a) return;
    // The 32-bit painter sets the size; an image not yet painted takes it from this bitmap.
    int size = image.OverlayFontSize > 0 ? image.OverlayFontSize
                                         : OverlayFontSize(image, bitmap.Width(), bitmap.Height());
    canvas.Font.Name = std::string(KitMessages[98]);
    // Set before the layout runs, because the writer measures each text with the canvas font.
    canvas.Font.SetSize(size);
    ModalityLayout(image, *a, true, image.GetFrameCount() >= 2, write);
}

void DrawGraphicsSignText(TDicomImage& image, TPlmBitmap32& bitmap) {
    TDicomAttributes* a = image.Attributes;
    if (!a || a->GetInteger(0x2811, 0x020D) != 1) return;
    image.OverlayFontSize = OverlayFontSize(image, bitmap.Width(), bitmap.Height());
    WriteCornerText32(image, bitmap, 2, Text(*a, 0x0018, 0x0015), 3);
    WriteCornerText32(image, bitmap, 2, Text(*a, 0x0008, 0x103E), 4);
}

void DrawOrientationLabels(TDicomImage& image, TPlmBitmap32& bitmap) {
    // The letters come from the stored orientation and then follow the view, so they stay true to
    // the patient after turning or flipping.
    TEdgeLabels labels = TurnLabels(StoredLabels(image), image.Rotation, image.FlipHorizontal, image.FlipVertical);
    int w = bitmap.Width(), h = bitmap.Height();
    // white over the corner texts' dark outline, which keeps it seen on a light picture
    auto label = [&](int x, int y, const std::string& text) {
        if (text.empty()) return;
        bitmap.Font.Color = clBlack32;
        bitmap.TextOut(x - 1, y - 1, text);
        bitmap.Font.Color = clWhite32;
        bitmap.TextOut(x, y, text);
    };
    label(2, h / 2, labels.Left);
    label(w / 2, 2, labels.Top);
    // the right and bottom letters stay whole inside the bitmap, whatever the font
    if (!labels.Right.empty()) label(std::min(w - 20, w - bitmap.TextWidth(labels.Right) - 2), h / 2, labels.Right);
    // The start stays 20 pixels from the edge until the letters are higher than 18: on a height of
    // 512, letters 16 high start at 492, letters 30 high at 480.
    if (!labels.Bottom.empty()) label(w / 2, std::min(h - 20, h - bitmap.TextHeight(labels.Bottom) - 2), labels.Bottom);
}

void DrawRulers(TDicomImage& image, TPlmBitmap32& bitmap, bool vertical, bool horizontal) {
    double rowSpacing = 0.05, columnSpacing = 0.05;
    // Both spacings are replaced together, so a zero PixelSpacingX beside a valid PixelSpacingY is
    // not defaulted; stepOf then gives 0 and the horizontal bar is left out.
    if (image.PixelSpacingY != 0) {
        rowSpacing = image.PixelSpacingY;
        columnSpacing = image.PixelSpacingX;
    }
    int w = bitmap.Width(), h = bitmap.Height();
    // Bitmap pixels per image pixel at zoom 1, the smaller ratio so that the whole image fits. For
    // a 512 x 512 image on 1024 x 1024 it is 2; with a spacing of 0.05 at zoom 1 the step is 2 /
    // 0.05 = 40 pixels, or 4 when MeasureUnitMM divides it by 10.
    double fit = std::min(double(h) / image.Rows, double(w) / image.Columns);
    double unit = image.MeasureUnitMM ? 10 : 1;
    // A step below one pixel (or a spacing that is no positive number) would hang
    // the tick loop or draw a solid bar: no bar then.
    auto stepOf = [&](double spacing) {
        double step = fit * image.Zoom / (spacing * unit);
        return std::isfinite(spacing) && spacing > 0 && std::isfinite(step) && step >= 1 ? step : 0.0;
    };
    double rowStep = stepOf(rowSpacing), columnStep = stepOf(columnSpacing);
    // Without a row step neither bar is drawn, while a missing column step drops only the
    // horizontal one.
    if (rowStep == 0) return;
    int x = TruncInt(0.95 * w), y = TruncInt(0.95 * h);
    // the bars in white over a dark outline one pixel up and left, as the corner texts
    auto bars = [&](int d, TColor32 colour) {
        if (vertical) {
            bitmap.VertLine(x - d, RoundInt(0.3 * h) - d, RoundInt(0.7 * h) - d, colour);
            Ticks(0.3 * h, 0.7 * h, rowStep, [&](int v, int len) { bitmap.HorzLine(x - len - d, v - d, x - d, colour); });
        }
        if (horizontal && columnStep != 0) {
            bitmap.HorzLine(RoundInt(0.3 * w) - d, y - d, RoundInt(0.7 * w) - d, colour);
            Ticks(0.3 * w, 0.7 * w, columnStep, [&](int u, int len) { bitmap.VertLine(u - d, y - len - d, y - d, colour); });
        }
    };
    // The dark pass must come first; in the other order it would cover parts of the white lines.
    bars(1, clBlack32);
    bars(0, clWhite32);
}

} // namespace vistrel
