// vistrel-splash-pictures FOLDER
// Draws the three splash pictures four times oversized (shapes as distance tests, text
// through the raster layer's glyphs), averages them down and writes them as JPEG:
// splash.jpg (565 x 325), logo.jpg (96 x 96) and accreditation.jpg (120 x 56).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "dicom/pictures/PlmJpgGr.h"
#include "platform/graphics/DCM32.h"
#include "platform/graphics/Fonts.h"
#include "platform/runtime/Rounding.h"

using namespace vistrel;

namespace {

// Paints each picture as a stack of layers: shape functions answer whether a point lies inside,
// and TCanvasX blends a colour into the fine pixels they accept. Shapes and text are given in
// picture coordinates, with y growing downward, and Scale turns them into fine pixels. A later
// layer covers an earlier one, so the order of the calls in the drawing functions decides what
// stays visible. Bitmap() then averages each block of Scale x Scale fine pixels, and main saves
// the three results in turn.
constexpr int Scale = 4;

struct TRgb {
    double R = 0, G = 0, B = 0;
};

// Red sits in the high byte: 0x0F5C7A gives 15, 92, 122.
TRgb Hex(uint32_t rgb) { return {double((rgb >> 16) & 255), double((rgb >> 8) & 255), double(rgb & 255)}; }

TRgb Mix(const TRgb& a, const TRgb& b, double t) {
    // Gradients may pass a t outside 0..1; clamping holds the result between a and b.
    t = std::clamp(t, 0.0, 1.0);
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// An oversized canvas in picture coordinates: painting takes a shape test at the centre
// of each fine pixel, so edges come out smooth once averaged down.
class TCanvasX {
public:
    // The fine pixels start black, so a picture needs a layer over its whole area first. At 565 x
    // 325 the canvas holds 2260 x 1300 of them.
    TCanvasX(int width, int height) : w_(width), h_(height), px_(size_t(width * Scale) * size_t(height * Scale)) {}

    using TShape = std::function<bool(double x, double y)>;
    using TPaint = std::function<TRgb(double x, double y)>;

    void Paint(const TShape& inside, const TPaint& colour, double alpha = 1) {
        for (int fy = 0; fy < h_ * Scale; ++fy)
            for (int fx = 0; fx < w_ * Scale; ++fx) {
                // Picture pixel 0 is tested at 0.125, 0.375, 0.625 and 0.875 on each axis.
                const double x = (fx + 0.5) / Scale, y = (fy + 0.5) / Scale;
                if (!inside(x, y)) continue;
                TRgb& p = px_[size_t(fy) * size_t(w_ * Scale) + size_t(fx)];
                p = Mix(p, colour(x, y), alpha);
            }
    }
    void Fill(const TShape& inside, TRgb colour, double alpha = 1) {
        Paint(inside, [colour](double, double) { return colour; }, alpha);
    }

    // Text with its cell's top-left corner at (x, y) in picture coordinates.
    void Text(double x, double y, const std::string& text, int points, TFontStyles style, TRgb colour) {
        TFont font;
        font.Name = "Arial";
        font.Style = style;
        // Nine points are drawn at 36 here and come back to nine once averaged down.
        font.SetSize(points * Scale);
        // The clip is the canvas in fine pixels, because the callback below indexes px_ with no
        // bounds test of its own.
        const TRect clip{0, 0, w_ * Scale, h_ * Scale};
        RasterizeText(font, TruncInt(x * Scale), TruncInt(y * Scale), text, clip, [&](int fx, int fy) {
            px_[size_t(fy) * size_t(w_ * Scale) + size_t(fx)] = colour;
        });
    }
    int TextWidth(const std::string& text, int points, TFontStyles style) const {
        TFont font;
        font.Style = style;
        font.SetSize(points * Scale);
        return vistrel::TextWidth(font, text) / Scale;
    }

    TPlmBitmap32 Bitmap() const {
        TPlmBitmap32 out(w_, h_);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                TRgb sum;
                for (int sy = 0; sy < Scale; ++sy)
                    for (int sx = 0; sx < Scale; ++sx) {
                        const TRgb& p = px_[size_t(y * Scale + sy) * size_t(w_ * Scale) + size_t(x * Scale + sx)];
                        sum.R += p.R;
                        sum.G += p.G;
                        sum.B += p.B;
                    }
                const double n = Scale * Scale;
                // Rounding happens once, on the mean: 4 white and 12 black fine pixels give 4 *
                // 255 / 16 = 63.75, stored as 64.
                auto c = [n](double v) { return uint8_t(std::clamp(Round(v / n), int64_t(0), int64_t(255))); };
                out.ScanLine(y)[x] = Color32(c(sum.R), c(sum.G), c(sum.B));
            }
        return out;
    }

private:
    int w_, h_;
    // Row by row, w_ * Scale entries to a row; w_ and h_ themselves count picture pixels.
    std::vector<TRgb> px_;
};

auto Everywhere() {
    return [](double, double) { return true; };
}
auto Ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) { return (x - cx) * (x - cx) / (rx * rx) + (y - cy) * (y - cy) / (ry * ry) <= 1; };
}
// r is the outer radius and the width goes inward: r 12 with width 4 covers distances 8 to 12.
auto Ring(double cx, double cy, double r, double width) {
    return [=](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        return d <= r && d >= r - width;
    };
}
auto Box(double l, double t, double r, double b, double radius = 0) {
    return [=](double x, double y) {
        if (x < l || x > r || y < t || y > b) return false;
        // dx and dy tell how far the point lies beyond the box shrunk by radius, and are both
        // positive only in a corner. With Box(4, 4, 92, 92, 18), the point (4, 48) gives 18 and 0
        // and is inside; (4, 4) gives 18 and 18, and 648 > 324 leaves it out. Radius 0 makes both
        // zero, a plain rectangle.
        const double dx = std::max({l + radius - x, 0.0, x - (r - radius)});
        const double dy = std::max({t + radius - y, 0.0, y - (b - radius)});
        return dx * dx + dy * dy <= radius * radius;
    };
}
// Points within width / 2 of the segment.
auto Stroke(double x1, double y1, double x2, double y2, double width) {
    return [=](double x, double y) {
        const double vx = x2 - x1, vy = y2 - y1;
        // t is the nearest place on the segment; clamping it to the ends gives them round caps.
        // The two end points must differ, since the squared length is the divisor.
        const double t = std::clamp(((x - x1) * vx + (y - y1) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
        return std::hypot(x - (x1 + t * vx), y - (y1 + t * vy)) <= width / 2;
    };
}
// The line runs on past both points, which need different x values. A point exactly on it does not
// count as above.
auto Above(double x1, double y1, double x2, double y2) {
    return [=](double x, double y) { return y < y1 + (y2 - y1) * (x - x1) / (x2 - x1); };
}

const TRgb Teal = Hex(0x0F5C7A);
const TRgb LightTeal = Hex(0x1A8DB0);
const TRgb White = Hex(0xFFFFFF);

// An axial slice of a thorax in a dark round field, the grey levels of a CT picture.
void DrawSlice(TCanvasX& c, double cx, double cy, double r) {
    c.Fill(Ellipse(cx, cy, r, r), Hex(0x0A1E30));
    c.Fill(Ring(cx, cy, r, 3), Hex(0x3C6E8C));
    c.Fill(Ellipse(cx, cy + 4, r * 0.78, r * 0.60), Hex(0x9AA3AC));             // body wall
    // Covers all of the body wall but a rim, about 5 pixels wide at the sides for r = 86.
    c.Fill(Ellipse(cx, cy + 4, r * 0.72, r * 0.54), Hex(0x707A84));             // soft tissue
    c.Fill(Ellipse(cx - r * 0.33, cy, r * 0.27, r * 0.40), Hex(0x1C2630));       // lungs
    c.Fill(Ellipse(cx + r * 0.33, cy, r * 0.27, r * 0.40), Hex(0x1C2630));
    // Overlaps the inner edges of both lungs, so it has to follow them.
    c.Fill(Ellipse(cx + r * 0.06, cy - r * 0.02, r * 0.17, r * 0.20), Hex(0x8C949C));  // heart
    c.Fill(Ellipse(cx, cy + r * 0.42, r * 0.09, r * 0.08), Hex(0xE8ECEF));       // spine
    c.Fill(Ellipse(cx, cy - r * 0.47, r * 0.08, r * 0.04), Hex(0xD0D6DB));       // sternum
    // airways
    c.Fill(Ellipse(cx - r * 0.10, cy - r * 0.12, r * 0.04, r * 0.04), Hex(0x10161C));
    c.Fill(Ellipse(cx + r * 0.14, cy - r * 0.14, r * 0.035, r * 0.035), Hex(0x10161C));
    // the crosshair of the viewer
    c.Fill(Stroke(cx - r - 10, cy, cx - r + 8, cy, 1.2), Hex(0x1A8DB0));
    // Each tick reaches 10 outside the circle and 8 inside it: radius 78 to 96 for r = 86.
    c.Fill(Stroke(cx + r - 8, cy, cx + r + 10, cy, 1.2), Hex(0x1A8DB0));
    c.Fill(Stroke(cx, cy - r - 10, cx, cy - r + 8, 1.2), Hex(0x1A8DB0));
    c.Fill(Stroke(cx, cy + r - 8, cx, cy + r + 10, 1.2), Hex(0x1A8DB0));
}

TPlmBitmap32 Background() {
    const int w = 565, h = 325;
    TCanvasX c(w, h);
    c.Paint(Everywhere(), [&](double, double y) {
        const double t = y / h;
        // Both halves meet in the same colour at t = 0.35 (y = 113.75), so no seam shows.
        return t < 0.35 ? Mix(White, Hex(0xEEF3F8), t / 0.35) : Mix(Hex(0xEEF3F8), Hex(0xC6D7E6), (t - 0.35) / 0.65);
    });
    // a faint film grid
    for (int x = 8; x < w; x += 24) c.Fill(Stroke(x, 0, x, h, 0.5), Hex(0xB8C8D8), 0.25);
    for (int y = 8; y < h; y += 24) c.Fill(Stroke(0, y, w, y, 0.5), Hex(0xB8C8D8), 0.25);
    // the white card behind the product logo and its mark
    c.Fill(Box(18, 104, 330, 222, 10), Hex(0x9FB4C6), 0.6);
    // The box painted before has the same size but lies 2 lower and to the right, and stays
    // visible as a shadow along those two edges.
    c.Fill(Box(16, 102, 328, 220, 10), White);
    DrawSlice(c, 452, 132, 86);
    // the band along the bottom
    c.Paint([&](double x, double y) { return !Above(0, 268, w, 238)(x, y); },
            [&](double x, double) { return Mix(Teal, LightTeal, x / w); });
    // Starts 6 lower than the teal band and covers the rest of it, leaving a slanted stripe.
    c.Paint([&](double x, double y) { return !Above(0, 274, w, 244)(x, y); },
            [&](double, double y) { return Mix(Hex(0xDDEAF1), Hex(0xC9DCE7), (y - 240) / 85); });
    return c.Bitmap();
}

TPlmBitmap32 ProductLogo() {
    const int s = 96;
    TCanvasX c(s, s);
    c.Fill(Everywhere(), White);
    c.Paint(Box(4, 4, 92, 92, 18), [&](double x, double y) { return Mix(LightTeal, Teal, (x + y) / (2 * s)); });
    // a V whose arms meet under a lens
    c.Fill(Stroke(26, 30, 48, 74, 11), White);
    // Both arms end at (48, 74), where their round caps join.
    c.Fill(Stroke(70, 30, 48, 74, 11), White);
    c.Fill(Ring(48, 30, 12, 4), White);
    c.Fill(Ellipse(48, 30, 4, 4), Hex(0xBFE6F2));
    return c.Bitmap();
}

TPlmBitmap32 AccreditationLogo() {
    const int w = 120, h = 56;
    TCanvasX c(w, h);
    c.Fill(Everywhere(), White);
    const TRgb green = Hex(0x2E7D32), gold = Hex(0xC9A227);
    c.Fill(Ellipse(28, 28, 25, 25), gold);
    // Leaves a gold rim 4 wide; the green ring then lies inside it, at 16 to 18 from the centre.
    c.Fill(Ellipse(28, 28, 21, 21), White);
    c.Fill(Ring(28, 28, 18, 2), green);
    c.Fill(Stroke(18, 29, 25, 37, 4.5), green);
    // Starts where the short stroke ends, which closes the corner of the tick.
    c.Fill(Stroke(25, 37, 39, 19, 4.5), green);
    c.Text(58, 12, "ACREDI-", 9, fsBold, green);
    c.Text(58, 27, "TADO", 9, fsBold, green);
    c.Fill(Box(58, 45, 114, 47), gold);
    return c.Bitmap();
}

void Save(const TPlmBitmap32& bitmap, const std::string& fileName) {
    TJpegGraphic jpeg;
    jpeg.Assign(bitmap);
    jpeg.Quality = 92;
    jpeg.SaveToFile(fileName);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vistrel-splash-pictures FOLDER\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        // Each picture is saved before the next is drawn, so a later failure leaves the earlier
        // files in the folder.
        Save(Background(), folder + "/splash.jpg");
        Save(ProductLogo(), folder + "/logo.jpg");
        Save(AccreditationLogo(), folder + "/accreditation.jpg");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vistrel-splash-pictures: %s\n", e.what());
        return 1;
    }
    return 0;
}
