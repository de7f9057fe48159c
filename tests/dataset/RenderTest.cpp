// The window/level walk: tests/dataset/render_oracle.py (numpy on pixels decoded by
// pydicom, all 4 turns x 4 flips) bit for bit, DCMTK's dcm2pnm within one level, and
// the edge cases of the grey formula, the rules and bad frames.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Render.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/dataset/RenderOracle.h"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

// Joined directly to a bare file name below, so the path has to end with a separator. It is set
// during static initialisation, before any test runs.
const std::string kTestFiles = test::PydicomTestFiles();

using OracleCase = test::TRenderOracleCase;

// Maps the script's kind word to the renderer's sample kind. A word not listed falls through to
// Float32, "rgb" included, so the caller has to branch off colour cases first.
TSampleKind KindOf(const std::string& k) {
    if (k == "u8") return TSampleKind::Unsigned8;
    if (k == "s16") return TSampleKind::Signed16;
    if (k == "u16") return TSampleKind::Unsigned16;
    if (k == "s32") return TSampleKind::Signed32;
    if (k == "u32") return TSampleKind::Unsigned32;
    return TSampleKind::Float32;
}

using test::Pixel24;

// Holds a pointer to the case list rather than a copy. The list is a function-local static in
// RenderOracleCases, so the pointer stays good until the process ends and the Python script runs
// once for both tests.
class RenderOracleTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the suite's first test, which is when the script's cost is
    // paid if nothing asked for the cases earlier.
    static void SetUpTestSuite() { cases_ = &test::RenderOracleCases(); }
    static const std::vector<OracleCase>* cases_;
};
// Null until SetUpTestSuite has run, so nothing may read it during static initialisation.
const std::vector<OracleCase>* RenderOracleTest::cases_ = nullptr;

// Draws each case in 16 orientations, as a 32-bit and as a 24-bit bitmap, and compares both with
// the script's bytes. The expected images lie one after the other in a single buffer, so the loops
// have to nest as the script wrote them: turns outermost, then horizontal flip, then vertical
// flip.
TEST_F(RenderOracleTest, EveryOrientationBitExact) {
    // oracle: numpy on pydicom's pixel_array, rot90 and flips
    ASSERT_EQ(cases_->size(), 15u);
    for (const OracleCase& c : *cases_) {
        const bool colour = c.Kind == "rgb";
        const int channels = colour ? 3 : 1;
        // Runs on through the 16 images of the case and is never reset between orientations. An
        // image of the wrong size would shift every comparison after it, hence the size checks
        // before the pixel loop.
        size_t offset = 0;
        int orientation = 0;
        for (int turns = 0; turns < 4; ++turns)
            for (int h = 0; h < 2; ++h)
                for (int v = 0; v < 2; ++v, ++orientation) {
                    const TRenderView view{turns, h == 1, v == 1, {}};
                    const TRenderFrame frame{c.Raw.data(), int64_t(c.Raw.size())};
                    TPlmBitmap32 b32;
                    TBitmap b24;
                    if (colour) {
                        TColourRender r{c.Columns, c.Rows, c.Planar, frame, c.Centre, c.Width, true, c.Invert != 0, view};
                        ASSERT_EQ(RenderColour(r, b32), TRenderStatus::Drawn) << c.Name;
                        // RenderColour may replace the window in r with the one it used, as
                        // ColourWindows checks, so both fields are put back to give the 24-bit
                        // drawing the same input as the 32-bit one.
                        r.WindowCenter = c.Centre, r.WindowWidth = c.Width;
                        ASSERT_EQ(RenderColour(r, b24), TRenderStatus::Drawn) << c.Name;
                    } else {
                        TMonochromeRender r;
                        r.Columns = c.Columns, r.Rows = c.Rows, r.Kind = KindOf(c.Kind), r.Frame = frame;
                        r.RescaleSlope = c.Slope, r.RescaleIntercept = c.Intercept;
                        r.WindowCenter = c.Centre, r.WindowWidth = c.Width, r.Invert = c.Invert != 0;
                        r.View = view;
                        ASSERT_EQ(RenderMonochrome(r, b32), TRenderStatus::Drawn) << c.Name;
                        // Width 0 asks for an automatic window, and the renderer writes its choice
                        // back into r. The 24-bit drawing below then runs with that stored window,
                        // so matching pixels also show that the reported numbers reproduce the
                        // automatic picture.
                        if (c.Width == 0) {
                            EXPECT_EQ(r.WindowCenter, c.AutoCentre) << c.Name;
                            EXPECT_EQ(r.WindowWidth, c.AutoWidth) << c.Name;
                        }
                        ASSERT_EQ(RenderMonochrome(r, b24), TRenderStatus::Drawn) << c.Name;
                    }
                    const bool sideways = turns % 2 == 1;
                    // An odd number of quarter turns swaps the sides: a 128 x 64 image comes out
                    // 64 x 128.
                    const int wd = sideways ? c.Rows : c.Columns, hd = sideways ? c.Columns : c.Rows;
                    ASSERT_EQ(b32.Width(), wd);
                    ASSERT_EQ(b32.Height(), hd);
                    ASSERT_EQ(b24.Width(), wd);
                    // Counted per orientation and capped at three messages, because one wrong rule
                    // can spoil thousands of pixels and ADD_FAILURE doesn't stop the test.
                    int wrong = 0;
                    for (int y = 0; y < hd; ++y)
                        for (int x = 0; x < wd; ++x, offset += size_t(channels)) {
                            // Comes before the read so that a short or missing expected file ends
                            // the test instead of reading past the vector.
                            ASSERT_LT(offset + channels - 1, c.Expect.size());
                            const uint8_t* e = &c.Expect[offset];
                            // Grey cases store one byte a pixel and colour cases three, in R, G, B
                            // order; offset advances by the same channel count.
                            const TColor32 want = colour ? Color32(e[0], e[1], e[2]) : Gray32(e[0]);
                            if (b32.GetPixel(x, y) != want || Pixel24(b24, x, y) != want) {
                                if (++wrong <= 3)
                                    ADD_FAILURE() << c.Name << " turns " << turns << " flips " << h << v << " at "
                                                  << x << "," << y << ": " << std::hex << b32.GetPixel(x, y)
                                                  << " / " << Pixel24(b24, x, y) << " want " << want;
                            }
                        }
                }
        // The check inside the loop catches too few expected bytes; this one catches bytes left
        // over, such as an image too many.
        EXPECT_EQ(offset, c.Expect.size()) << c.Name;
    }
}

// Checks the oracle's own numbers and draws nothing; EveryOrientationBitExact ties them to the
// renderer. Centre 135 and width 2063 mean low = 135 - 1031 = -896 and high = -896 + 2063 = 1167,
// which are stored values 128 to 2191 once the intercept -1024 is taken off.
TEST_F(RenderOracleTest, AutomaticWindowIsInModalityUnits) {
    // CT_small has no window and intercept -1024: a window of stored values would be
    // 1024 too high and most of the image black.
    for (const OracleCase& c : *cases_) {
        if (c.Name != "ct_small_auto") continue;
        size_t black = 0;
        // The first Columns x Rows bytes of Expect are the image with no turn and no flip, so the
        // other 15 orientations stay out of the count.
        for (size_t i = 0; i < size_t(c.Columns) * c.Rows; ++i) black += c.Expect[i] == 0;
        EXPECT_LT(black, size_t(c.Columns) * c.Rows / 10);
        EXPECT_EQ(c.AutoCentre, 135);
        EXPECT_EQ(c.AutoWidth, 2063);
    }
}

// The samples pydicom decodes, little endian (native files only).
std::vector<uint8_t> PydicomSamples(const std::string& file) {
    // The array is converted to little endian before it is written, so the bytes have the layout
    // the renderer's frames use whatever byte order the file had.
    const std::string py = test::PythonCommand() +
                           " -c \"import sys,pydicom; a=pydicom.dcmread(sys.argv[1]).pixel_array; "
                           "sys.stdout.buffer.write(a.astype(a.dtype.newbyteorder('<')).tobytes())\" " +
                           kTestFiles + file;
    // The string serves as a byte buffer here. Copying by iterators keeps zero bytes, which are
    // common in 16-bit samples and would end a C string.
    const std::string s = test::RunCommand(py).Output;
    return {s.begin(), s.end()};
}

TEST(RenderDcmtkTest, WithinOneLevelOfDcm2pnm) {
    // oracle: DCMTK dcm2pnm +Ww centre width, with its rotations and flips
    struct Case { const char* file; int columns, rows, centre, width; double intercept; };
    // pixel_array gives stored values without the rescale, so the intercept is passed separately.
    // The centre and width are in modality units, the same numbers dcm2pnm gets on its command
    // line.
    const Case cases[] = {{"CT_small.dcm", 128, 128, 40, 400, -1024}, {"MR_small.dcm", 64, 64, 600, 1600, 0}};
    struct Orientation { const char* option; int turns; bool flipH; bool flipV; };
    // Turns count quarter turns to the left: +Rl is 1 and +Rr is 3. Swapping those two would
    // compare against an image turned by 180 degrees.
    const Orientation orientations[] = {{"", 0, false, false}, {"+Rl", 1, false, false}, {"+Rr", 3, false, false},
                                        {"+Rtd", 2, false, false}, {"+Lh", 0, true, false}, {"+Lv", 0, false, true}};
    const test::TempFolder dir;
    // One file name for all runs, so each conversion replaces the last; the exit code is checked
    // before reading so that a failed run can't leave the previous image to be compared.
    const std::string pgm = dir / "dcm2pnm.pgm";
    for (const Case& c : cases) {
        const std::vector<uint8_t> samples = PydicomSamples(c.file);
        // Two bytes a pixel. Without this a failed Python call would show up later as a bad frame
        // rather than here with the file's name.
        ASSERT_EQ(samples.size(), size_t(c.columns) * c.rows * 2) << c.file;
        for (const Orientation& o : orientations) {
            const std::string cmd = "dcm2pnm +Ww " + std::to_string(c.centre) + " " + std::to_string(c.width) + " " +
                                    o.option + " " + kTestFiles + c.file + " " + pgm + " 2>/dev/null";
            ASSERT_EQ(test::RunCommand(cmd).ExitCode, 0) << cmd;
            const std::vector<uint8_t> image = test::ReadFile(pgm);
            const size_t pixels = size_t(c.columns) * c.rows;
            // Strictly greater, since the file has to hold a header besides the pixels; it also
            // keeps the subtraction below from going before the start of the buffer.
            ASSERT_GT(image.size(), pixels);
            // The header's length varies, so the pixels are found by counting back from the end,
            // at one byte each.
            const uint8_t* dcmtk = image.data() + image.size() - pixels;  // after the P5 header

            TMonochromeRender r;
            r.Columns = c.columns, r.Rows = c.rows, r.Kind = TSampleKind::Signed16;
            r.Frame = {samples.data(), int64_t(samples.size())};
            r.RescaleIntercept = c.intercept, r.WindowCenter = c.centre, r.WindowWidth = c.width;
            r.View = {o.turns, o.flipH, o.flipV, {}};
            TPlmBitmap32 b;
            ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
            // Keeps the largest difference over the image, so an orientation reports one number.
            // Comparing the blue component is enough because a grey pixel has equal channels.
            int worst = 0;
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.Width(); ++x)
                    worst = std::max(worst, std::abs(int(BlueComponent(b.GetPixel(x, y))) - dcmtk[y * b.Width() + x]));
            EXPECT_LE(worst, 1) << c.file << " " << o.option;
        }
    }
}

// ---- the grey formula and the rules -------------------------------------------------

std::vector<uint8_t> Words(std::initializer_list<int> values) {
    // Takes the low 16 bits of each int, low byte first, so one helper serves signed and unsigned
    // samples: -1024 becomes 00 FC and 65535 becomes FF FF.
    std::vector<uint8_t> bytes;
    for (int v : values) {
        bytes.push_back(uint8_t(v & 0xFF));
        bytes.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return bytes;
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    // Copies the floats in the host's byte order, unlike Words, which fixes the order itself; the
    // two agree on a little-endian machine.
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Builds a one-row request. The frame keeps a bare pointer into data, so the vector has to be a
// named one that outlives every drawing made with the result. Columns comes from count and the
// frame size from data, so the two may disagree on purpose.
TMonochromeRender Row(TSampleKind kind, const std::vector<uint8_t>& data, int count, int centre, int width,
                      double slope = 1, double intercept = 0) {
    TMonochromeRender r;
    r.Columns = count, r.Rows = 1, r.Kind = kind;
    r.Frame = {data.data(), int64_t(data.size())};
    r.RescaleSlope = slope, r.RescaleIntercept = intercept;
    r.WindowCenter = centre, r.WindowWidth = width;
    return r;
}

// Reads the first row only, and the blue channel stands for the grey since the three are equal.
std::vector<int> Greys(const TPlmBitmap32& b) {
    std::vector<int> g;
    for (int x = 0; x < b.Width(); ++x) g.push_back(BlueComponent(b.GetPixel(x, 0)));
    return g;
}

TEST(RenderTest, GreyFormulaEdgeCases) {
    // oracle: the worked examples (c = 1064, h = 200; the single-float factor 0.6375
    // times 400 falls just below 255)
    const auto ct = Words({863, 864, 1064, 1264, 1265});
    // The window moves into stored values: centre 40 + 1024 = 1064 and half width 200 give 864 to
    // 1264. 863 lies below and is 0, 1064 gives 200 x 0.6375 = 127.5, cut to 127, 1264 gives 254,
    // and 1265 lies above and is 255.
    TMonochromeRender r = Row(TSampleKind::Signed16, ct, 5, 40, 400, 1, -1024);
    TPlmBitmap32 b;
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 0, 127, 254, 255}));
    // Inversion is 255 minus the finished grey, so 127 becomes 128; the cut to a whole number
    // isn't done a second time.
    r.Invert = true;
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{255, 255, 128, 1, 0}));

    // slope 2, width 401: h = trunc(100.25) = 100, c = trunc(40 / 2) = 20
    const auto s2 = Words({-80, -79, 20, 120, 121});
    // These give the stored range -80 to 120 and the factor 255 / 200 = 1.275, so -79 is one step
    // up and gives 1.275, cut to 1.
    r = Row(TSampleKind::Signed16, s2, 5, 40, 401, 2, 0);
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 1, 127, 254, 255}));  // factor 1.275f * 200 < 255

    // float members: centre 0, width 1 gives low -0.5, high 0.5
    const auto f = Floats({-0.6f, -0.5f, 0.0f, 0.5f, 0.6f, std::numeric_limits<float>::quiet_NaN()});
    // Float samples keep the half width of 0.5 that integer samples would truncate to 0. The
    // factor is exactly 255, so 0.5 reaches 255 here, while the integer windows above stop at 254
    // on their upper edge.
    r = Row(TSampleKind::Float32, f, 6, 0, 1);
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 0, 127, 255, 255, 0}));
    // the same rule four samples at a time, NaN among them, and inverted
    const auto g = Floats({std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, -1.0f, 0.25f});
    // Five samples make one group of four and one left over, so both ways through a row are used.
    // 0.25 gives 0.75 x 255 = 191.25, cut to 191. NaN counts as grey 0 before inversion and so
    // turns to 255 below.
    r = Row(TSampleKind::Float32, g, 5, 0, 1);
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 127, 255, 0, 191}));
    r.Invert = true;
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{255, 128, 0, 255, 64}));
}

// For integer samples a width of 1 has the half width trunc(0.5) = 0, which leaves no range to
// spread the greys over. The renderer has to report that and leave the target alone.
TEST(RenderTest, EmptyWindowsDrawNothing) {
    const auto data = Words({1, 2, 3});
    struct Case { TSampleKind kind; int width; double slope; };
    const Case cases[] = {
        {TSampleKind::Signed16, 1, 1}, {TSampleKind::Unsigned16, 1, 1}, {TSampleKind::Unsigned8, 1, 1},
        {TSampleKind::Signed16, 100, std::numeric_limits<double>::quiet_NaN()},
        {TSampleKind::Signed16, 3, 4},  // trunc(3 / 4 / 2) = 0
    };
    for (const Case& c : cases) {
        TMonochromeRender r = Row(c.kind, data, 3, 10, c.width, c.slope);
        // A 2 x 2 red target differs in size and colour from the 3 x 1 result, so either a resize
        // or a repaint would be noticed.
        TPlmBitmap32 b(2, 2);
        b.Clear(clRed32);
        EXPECT_EQ(RenderMonochrome(r, b), TRenderStatus::EmptyWindow);
        EXPECT_EQ(b.Width(), 2);
        EXPECT_EQ(b.GetPixel(1, 1), clRed32);
    }
    // The counterpart for floats: width 1 is a usable window here, although the same width is
    // empty for the integer kinds above.
    const auto f = Floats({1, 2});
    TMonochromeRender r = Row(TSampleKind::Float32, f, 2, 5, 0);
    r.WindowWidth = 0;  // automatic: the range 1..2 truncated gives width 1, span 1
    TPlmBitmap32 b;
    EXPECT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
}

// A window in modality units is divided by the slope to reach stored values. With slope 0 either
// status is accepted, since the point is that the call returns without undefined arithmetic.
TEST(RenderTest, SlopeZeroAndHugeValuesStayDefined) {
    const auto data = Words({0, 100, -100});
    TMonochromeRender r = Row(TSampleKind::Signed16, data, 3, 50, 100, 0);  // division by 0
    TPlmBitmap32 b;
    const TRenderStatus s = RenderMonochrome(r, b);
    EXPECT_TRUE(s == TRenderStatus::Drawn || s == TRenderStatus::EmptyWindow);
    // 2147483647 / 1e-300 would be about 2.1e309, past the largest double, and the width is the
    // most negative int, which can't be negated within int. The image must still be drawn.
    r = Row(TSampleKind::Signed16, data, 3, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1e-300);
    EXPECT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
}

// Samples of one kind, little endian.
std::vector<uint8_t> Samples(TSampleKind kind, std::initializer_list<double> values) {
    std::vector<uint8_t> bytes;
    // Appends the bytes of whatever type it is given, so the cast in the switch decides the sample
    // size. A double outside an integer type's range has no defined conversion, so callers have to
    // pass values that fit the kind.
    auto put = [&](auto v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    };
    for (double v : values) {
        switch (kind) {
        case TSampleKind::Unsigned8: put(uint8_t(v)); break;
        case TSampleKind::Signed16: put(int16_t(v)); break;
        case TSampleKind::Unsigned16: put(uint16_t(v)); break;
        case TSampleKind::Signed32: put(int32_t(v)); break;
        case TSampleKind::Unsigned32: put(uint32_t(v)); break;
        case TSampleKind::Float32: put(float(v)); break;
        }
    }
    return bytes;
}

TEST(RenderTest, AutomaticWindowOfExtremeRescalesIsDefined) {
    // oracle: the range in modality units worked by hand: each end truncated toward zero
    // with the runtime's saturation (NaN 0, beyond the 64-bit range its limits), the
    // width high - low saturated at the int range, the centre low + width div 2 saturated
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    constexpr int intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    constexpr float fltMax = std::numeric_limits<float>::max();
    // Worked for the first row: 0 and 100 times -1E308 are -0 and -inf, so low is the 64-bit
    // minimum and high is 0. The width saturates at intMax, and low + intMax / 2 is still far
    // below the int range, so the centre is intMin. For 32-bit samples at both ends low is intMin
    // itself, which leaves the centre at -1073741825.
    const struct {
        const char* What;
        TSampleKind Kind;
        std::initializer_list<double> Values;
        double Slope, Intercept;
        int Centre, Width;
    } rows[] = {
        {"slope -1E308: -inf to -0", TSampleKind::Unsigned16, {0, 100}, -1e308, 0, intMin, intMax},
        {"slope 1E308: 0 to inf", TSampleKind::Unsigned16, {0, 100}, 1e308, 0, intMax / 2, intMax},
        {"slope -1E308, signed", TSampleKind::Signed16, {-32768, 32767}, -1e308, 0, intMin, intMax},
        {"intercept 1E308: both ends at the top", TSampleKind::Signed16, {-5, 5}, 1, 1e308, intMax, 0},
        {"intercept -inf", TSampleKind::Unsigned8, {0, 255}, 1, -inf, intMin, 0},
        {"slope inf: 0 x inf is NaN", TSampleKind::Unsigned16, {0, 100}, inf, 0, intMax / 2, intMax},
        {"slope NaN", TSampleKind::Signed16, {-100, 100}, nan, 0, 0, 0},
        {"slope 0", TSampleKind::Unsigned16, {0, 65535}, 0, -1024, -1024, 0},
        {"slope -1 over the signed range", TSampleKind::Signed16, {-32768, 32767}, -1, 0, 0, 65535},
        // the width saturates first, the centre follows from it
        {"32-bit samples at both ends", TSampleKind::Signed32, {-2147483648.0, 2147483647.0}, 1, 0, intMin + intMax / 2,
         intMax},
        {"32-bit unsigned times 1E300", TSampleKind::Unsigned32, {0, 4294967295.0}, 1e300, 0, intMax / 2, intMax},
        {"float frame of -inf and inf", TSampleKind::Float32, {-inf, inf}, 1, 0, intMin, intMax},
        {"float frame of the float limits", TSampleKind::Float32, {-fltMax, fltMax}, 1, 0, intMin, intMax},
        {"float frame of NaN only", TSampleKind::Float32, {nan, nan}, 1, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // Adds the row's label to a failure inside this pass, since the checks below would
        // otherwise not say which row broke.
        SCOPED_TRACE(row.What);
        const std::vector<uint8_t> data = Samples(row.Kind, row.Values);
        // Centre and width go in as 0, which asks for the automatic window; the renderer leaves
        // its choice in r.
        TMonochromeRender r = Row(row.Kind, data, int(row.Values.size()), 0, 0, row.Slope, row.Intercept);
        TPlmBitmap32 b;
        const TRenderStatus status = RenderMonochrome(r, b);
        // Several rows end with width 0, so either status will do. The window is compared in both
        // cases, which means it has to be written back even when nothing is drawn.
        EXPECT_TRUE(status == TRenderStatus::Drawn || status == TRenderStatus::EmptyWindow);
        EXPECT_EQ(r.WindowCenter, row.Centre);
        EXPECT_EQ(r.WindowWidth, row.Width);
    }
    // every kind under every extreme slope and intercept: a window, never undefined
    // arithmetic (the sanitized tree stops on any)
    for (TSampleKind kind : {TSampleKind::Unsigned8, TSampleKind::Signed16, TSampleKind::Unsigned16,
                             TSampleKind::Signed32, TSampleKind::Unsigned32, TSampleKind::Float32})
        for (double slope : {-1e308, -1.0, -1e-308, 0.0, 1e-308, 1.0, 1e308, -inf, inf, nan})
            for (double intercept : {-1e308, -1024.0, 0.0, 1e308, -inf, inf, nan}) {
                // 0, 1 and 255 fit all six kinds, so the casts in Samples stay defined and the
                // extremes come from the slope and intercept alone. The loops make 6 x 10 x 7 =
                // 420 drawings.
                const std::vector<uint8_t> data = Samples(kind, {0, 1, 255});
                TMonochromeRender r = Row(kind, data, 3, 0, 0, slope, intercept);
                TPlmBitmap32 b;
                const TRenderStatus status = RenderMonochrome(r, b);
                EXPECT_TRUE(status == TRenderStatus::Drawn || status == TRenderStatus::EmptyWindow);
                // A negative slope swaps the ends of the range, so a width taken without ordering
                // them first would come out below 0.
                EXPECT_GE(r.WindowWidth, 0) << "slope " << slope << " intercept " << intercept;
            }
}

TEST(RenderTest, SubtractionAndBlend) {
    // equal frames subtract to 0 everywhere; signed differences wrap at 16 bits
    const auto a = Words({100, -32768, 5});
    const auto z = Words({100, 1, 5});
    // Centre 0 and width 2 span -1 to 1, so a difference of 0 sits in the middle: 1 x 127.5, cut
    // to 127.
    TMonochromeRender r = Row(TSampleKind::Signed16, a, 3, 0, 2);
    r.Rule = TRenderRule::Subtract;
    r.Other = {a.data(), int64_t(a.size())};
    TPlmBitmap32 b;
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{127, 127, 127}));
    r.Other = {z.data(), int64_t(z.size())};
    // The window spans 32766 to 32768, so the wrapped value lands on its centre and gives 127.
    // Without the wrap, -32769 would be far below and give 0. The other two differences are 0 and
    // aren't checked.
    r.WindowCenter = 32767, r.WindowWidth = 2;  // -32768 - 1 wraps to 32767
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b)[1], 127);

    // unsigned differences are signed 32-bit values
    const auto u1 = Words({0, 65535}), u2 = Words({65535, 0});
    // The half width is 65535, so the range -65535 to 65535 just holds both differences. Had they
    // wrapped at 16 bits they would be 1 and -1, and both greys would be near 127.
    r = Row(TSampleKind::Unsigned16, u1, 2, 0, 131070);
    r.Rule = TRenderRule::Subtract;
    r.Other = {u2.data(), int64_t(u2.size())};
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 254}));

    // a blend at 100 % shows the partner, windowed by this image's window
    const auto own = Words({0, 0, 0}), partner = Words({10, 20, 30});
    // Low 10, high 30 and factor 12.75, which a float holds exactly, so 30 gives 20 x 12.75 = 255
    // and not 254.
    r = Row(TSampleKind::Unsigned16, own, 3, 20, 20);
    r.Rule = TRenderRule::Blend;
    r.BlendPercent = 100;
    r.Other = {partner.data(), int64_t(partner.size())};
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 127, 255}));
    // window still unknown: taken from the partner's range
    r.WindowWidth = 0;
    // The mix of 0 and the partner is 5, 10, 15, yet the window comes from the partner's own 10 to
    // 30. Taken from the mix it would be 10 wide.
    r.BlendPercent = 50;
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(r.WindowWidth, 20);
    EXPECT_EQ(r.WindowCenter, 20);
    EXPECT_EQ(Greys(b), (std::vector<int>{0, 0, 63}));  // 5, 10, 15 on low 10
}

TEST(RenderTest, PalettesFollowSourcePixels) {
    // a palette over source columns 0..1 colours those under every turn and flip
    std::vector<uint8_t> red(256, 200), green(256, 10), blue(256, 20);
    // The rectangle is given in source pixels: columns 0 and 1 of both rows, so 4 of the 6 pixels,
    // and column 2 stays grey.
    const TRenderPalette palette{red, green, blue, {0, 0, 1, 1}};  // edges inclusive
    const auto data = Words({0, 50, 100, 0, 50, 100});           // 3 x 2
    for (int turns = 0; turns < 4; ++turns)
        for (bool flip : {false, true}) {
            TMonochromeRender r = Row(TSampleKind::Unsigned16, data, 3, 50, 100);
            r.Rows = 2;
            // The vertical flip is the opposite of the horizontal one, so every drawing has
            // exactly one mirror, combined with each of the four turns.
            r.View = {turns, flip, !flip, std::span(&palette, 1)};
            TPlmBitmap32 b;
            ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
            TBitmap b24;
            ASSERT_EQ(RenderMonochrome(r, b24), TRenderStatus::Drawn);
            int coloured = 0;
            for (int y = 0; y < b.Height(); ++y)
                for (int x = 0; x < b.Width(); ++x) {
                    // A count finds a rectangle applied to turned coordinates when that covers a
                    // different number of pixels; the comparison with the 24-bit bitmap checks
                    // that both targets place the colours alike.
                    coloured += b.GetPixel(x, y) == Color32(200, 10, 20);
                    EXPECT_EQ(b.GetPixel(x, y), Pixel24(b24, x, y));
                }
            EXPECT_EQ(coloured, 4) << "turns " << turns;
        }
    // tables shorter than 256 leave the greys past their end grey
    std::vector<uint8_t> shortTable(10, 77);
    const TRenderPalette whole{shortTable, shortTable, shortTable, {}};
    const auto grey = Words({0, 100});
    // The table is indexed by the windowed grey, not by the sample: 0 gives entry 0, and 100 gives
    // 254, which is past the ten entries and so stays as it is.
    TMonochromeRender r = Row(TSampleKind::Unsigned16, grey, 2, 50, 100);
    r.View.Palettes = std::span(&whole, 1);
    TPlmBitmap32 b;
    ASSERT_EQ(RenderMonochrome(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(b.GetPixel(0, 0), Gray32(77));
    EXPECT_EQ(b.GetPixel(1, 0), Gray32(254));
}

TEST(RenderTest, BadFramesLeaveTheTarget) {
    const auto data = Words({1, 2, 3});
    // The size is given apart from the data so that a case can claim less than the buffer holds.
    // In the negative case -3 x -1 is 3 pixels, or 6 bytes, which matches the frame, so checking
    // the product alone would let it through.
    struct Case { int columns, rows; TSampleKind kind; int64_t size; const char* what; };
    const Case cases[] = {
        {3, 2, TSampleKind::Signed16, 6, "short frame"},
        {3, 1, TSampleKind::Float32, 6, "32-bit samples in a 16-bit buffer"},
        {0, 1, TSampleKind::Signed16, 6, "no columns"},
        {-3, -1, TSampleKind::Signed16, 6, "negative size"},
        {3, 1, TSampleKind::Signed16, 0, "empty"},
    };
    for (const Case& c : cases) {
        TMonochromeRender r = Row(c.kind, data, 3, 10, 10);
        r.Columns = c.columns, r.Rows = c.rows;
        r.Frame.Size = c.size;
        // A 1 x 1 target differs in size from what any of the cases would draw, so a width still
        // at 1 shows that the check comes before the resize.
        TPlmBitmap32 b(1, 1);
        EXPECT_EQ(RenderMonochrome(r, b), TRenderStatus::BadFrame) << c.what;
        EXPECT_EQ(b.Width(), 1) << c.what;
    }
    // a subtraction without a reference frame of the same size
    TMonochromeRender r = Row(TSampleKind::Signed16, data, 3, 10, 10);
    r.Rule = TRenderRule::Subtract;
    // Four bytes are two samples, one fewer than the image has, so the partner frame needs a size
    // check of its own.
    r.Other = {data.data(), 4};
    TPlmBitmap32 b;
    EXPECT_EQ(RenderMonochrome(r, b), TRenderStatus::BadFrame);
    // a colour frame shorter than three bytes a pixel
    TColourRender c{2, 2, 0, {data.data(), 6}, 128, 256, true, false, {}};
    // 2 x 2 pixels at three bytes need 12 bytes and the frame claims 6.
    EXPECT_EQ(RenderColour(c, b), TRenderStatus::BadFrame);
}

TEST(RenderTest, ColourWindows) {
    // the default range 0..256 keeps every byte; width 128 is automatic on request only
    const std::vector<uint8_t> rgb{0, 128, 255, 254, 1, 77};
    // The last two frame values are the range 0 to 256. Width 0 takes the window from them, which
    // gives centre 128 and width 256, and the renderer stores both in r.
    TColourRender r{2, 1, 0, {rgb.data(), 6, 0, 256}, 0, 0, true, false, {}};
    TPlmBitmap32 b;
    ASSERT_EQ(RenderColour(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(r.WindowCenter, 128);
    EXPECT_EQ(r.WindowWidth, 256);
    EXPECT_EQ(b.GetPixel(0, 0), Color32(0, 128, 255));
    EXPECT_EQ(b.GetPixel(1, 0), Color32(254, 1, 77));
    r.Invert = true;
    ASSERT_EQ(RenderColour(r, b), TRenderStatus::Drawn);
    EXPECT_EQ(b.GetPixel(0, 0), Color32(255, 127, 0));
    // 128 wide around 128: low 64, high 192, factor 255/128
    TColourRender k{2, 1, 2, {rgb.data(), 6, 0, 256}, 128, 128, false, false, {}};
    TBitmap b24;
    // The switch before the inversion flag is false here, so width 128 is used as given. The first
    // pixel's bytes 0, 128, 255 are B, G, R: 0 is below 64, 128 gives 64 x 1.992 = 127.5, cut to
    // 127, and 255 is above 192.
    ASSERT_EQ(RenderColour(k, b24), TRenderStatus::Drawn);
    EXPECT_EQ(k.WindowWidth, 128);
    EXPECT_EQ(Pixel24(b24, 0, 0), Color32(255, 127, 0));  // planar 2 reads B, G, R
}

TEST(RenderTest, ExpandSegmentedLUT) {
    // In words, opcode 0 is followed by a count and that many entries, 1 by a length and the end
    // value of a ramp, and 2 by a number of segments and a byte offset as low and high word. In
    // the first case the ramp goes from the last entry 30 to 50 in two steps, which adds 40 and
    // 50.
    struct Case { std::vector<uint16_t> words; int bits; int capacity; std::vector<int> bytes; const char* what; };
    const Case cases[] = {
        {{0, 3, 10, 20, 30, 1, 2, 50}, 8, 256, {10, 20, 30, 40, 50}, "discrete then linear"},
        {{0, 2, 0x1000, 0x2000, 1, 2, 0x4000}, 16, 256, {0x10, 0x20, 0x30, 0x40}, "16-bit entries: high bytes"},
        {{1, 4, 40}, 8, 256, {10, 20, 30, 40}, "linear first starts from 0"},
        {{0, 1, 5, 0, 1, 6, 2, 2, 0, 0}, 8, 256, {5, 6, 5, 6}, "indirect: the first two segments again"},
        {{0, 1, 5, 2, 2, 0, 0}, 8, 256, {5, 5, 5, 5, 5, 5, 5, 5, 5}, "indirect onto itself stops at a depth"},
        {{0, 4, 1, 2, 3, 4, 0, 4, 5, 6, 7, 8}, 8, 6, {1, 2, 3, 4, 5, 6}, "stops at the table's end"},
        {{0, 9, 1, 2}, 8, 256, {1, 2}, "discrete segment cut off by the data"},
        {{0, 1, 5, 2, 1, 0x7FFF, 0x7FFF}, 8, 256, {5}, "indirect offset beyond the data"},
        {{7, 0, 1, 3}, 8, 256, {3}, "unknown opcode skipped word by word"},
    };
    for (const Case& c : cases) {
        // The filler 0xEE is 238, a value no case expects, so an entry that is counted in the
        // result but never written shows up in the comparison.
        std::vector<uint8_t> table(size_t(c.capacity), 0xEE);
        std::vector<uint8_t> bytes;
        // The segment data goes in as bytes, low byte of each word first, and its size is counted
        // in bytes too.
        for (uint16_t w : c.words) bytes.insert(bytes.end(), {uint8_t(w & 0xFF), uint8_t(w >> 8)});
        // The result is the number of table entries filled, and the comparison covers just those.
        // For the case cut off at 6 it has to stop at the capacity, because the vector is exactly
        // that long.
        const int64_t n = ExpandSegmentedLUT(bytes.data(), int64_t(bytes.size()), table.data(), c.capacity, c.bits);
        EXPECT_EQ(std::vector<int>(table.begin(), table.begin() + n), c.bytes) << c.what;
    }
}

} // namespace
