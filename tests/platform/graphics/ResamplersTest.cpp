/*
 * Checks the resamplers against independent results: a numpy script, ImageMagick, kernel values
 * and samples worked by hand, and properties such as constant pictures staying constant. Make
 * turns a mode name into a resampler and Stretch runs it from one whole bitmap to another, so the
 * tests can loop over Modes and Sizes and compare pixels. Others cover clipping, degenerate
 * rectangles, drawing through a bitmap's own resampler and the choice CreateResampler makes.
 * Random sources come from fixed seeds, so a failure repeats.
 */
#include "platform/graphics/DCM32_Resamplers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/platform/graphics/GraphicsTestUtil.h"

namespace vistrel {
namespace {

// A name that matches nothing falls through to the last line, which serves "cubic100": the cubic
// kernel read from a table of size 100, the same settings MagnificationTypes expects of mftCUBIC.
// A misspelt mode would therefore test that one without notice.
std::unique_ptr<TCustomResampler> Make(const std::string& mode) {
    if (mode == "nearest") return std::make_unique<TNearestResampler>();
    if (mode == "linear") return std::make_unique<TLinearResampler>();
    if (mode == "draft") return std::make_unique<TDraftResampler>();
    if (mode == "cubic") return std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>());
    if (mode == "mitchell") return std::make_unique<TKernelResampler>(std::make_unique<TMitchellKernel>());
    return std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>(), kmTableNearest, 100);
}

const char* const Modes[] = {"nearest", "linear", "draft", "cubic", "mitchell", "cubic100"};

TPlmBitmap32 Stretch(const TPlmBitmap32& src, int dw, int dh, const TCustomResampler& r) {
    TPlmBitmap32 dst(dw, dh);
    // The target rectangle and the clip are both the whole bitmap, so nothing is cut off and every
    // target pixel is expected to be written.
    r.Resample(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect());
    return dst;
}

// Oracle: resample_oracle.py, the same definitions in numpy (integer arithmetic for nearest,
// linear and draft; float64 kernels, rounded once).
TPlmBitmap32 Oracle(const std::string& mode, const TPlmBitmap32& src, int dw, int dh) {
    test::TempFolder dir;
    test::WriteRaw(dir / "in.raw", src);
    std::string cmd = test::PythonCommand() + " " + test::SourcePath("tests/platform/graphics/resample_oracle.py") +
                      " " + mode + " " + std::to_string(src.Width()) + " " + std::to_string(src.Height()) + " " +
                      std::to_string(dw) + " " + std::to_string(dh) + " " + (dir / "in.raw") + " " + (dir / "out.raw");
    // Stays empty on every failure path below; the caller tells a failed script from a wrong
    // picture by Empty().
    TPlmBitmap32 out;
    if (test::RunCommand(cmd + " 2>&1").ExitCode != 0) return out;
    auto bytes = test::ReadFile(dir / "out.raw");
    // The length must be exact before the memcpy, which would otherwise overrun the bitmap or
    // leave part of it unset. For 13 x 11 pixels that is 572 bytes.
    if (bytes.size() != size_t(dw) * dh * 4) return out;
    out.SetSize(dw, dh);
    std::memcpy(out.Bits(), bytes.data(), bytes.size());
    return out;
}

struct TSizes {
    int sw, sh, dw, dh;
};

const TSizes Sizes[] = {
    {7, 5, 13, 11},    // enlarge
    {64, 48, 20, 17},  // shrink
    {50, 40, 50, 20},  // one axis
    {33, 17, 100, 9},  // enlarge one axis, shrink the other
    {1, 1, 5, 4},      // a single pixel
    {5, 1, 3, 7},
    {40, 40, 39, 41},  // nearly one
    {9, 300, 4, 7},    // strong shrink: the widened kernel spans many pixels
};

class ResamplerOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(ResamplerOracle, AgreesWithTheNumpyOracle) {
    std::string mode = GetParam();
    // The integer modes must agree bit for bit. The kernel modes work in floating point, where a
    // value near a half may round the other way, so they are allowed one step per channel.
    bool exact = mode == "nearest" || mode == "linear" || mode == "draft";
    auto r = Make(mode);
    for (const auto& s : Sizes) {
        // The seed comes from the sizes, 7 * 1000 + 11 = 7011 for the first case, so each case has
        // its own picture and all modes see the same one.
        auto src = test::RandomBitmap(s.sw, s.sh, uint32_t(s.sw * 1000 + s.dh));
        auto ours = Stretch(src, s.dw, s.dh, *r);
        auto theirs = Oracle(mode, src, s.dw, s.dh);
        ASSERT_FALSE(theirs.Empty()) << "oracle failed";
        EXPECT_LE(test::MaxChannelDiff(ours, theirs), exact ? 0 : 1)
            << mode << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ResamplerOracle, ::testing::ValuesIn(Modes));

// A destination rectangle larger than the bitmap, partly off it (a zoomed, panned view):
// the visible part equals the same part of the full stretch.
TEST(Resamplers, ClippedDestinationIsACutOfTheFullStretch) {
    auto src = test::RandomBitmap(23, 19, 5);
    for (const char* mode : Modes) {
        auto r = Make(mode);
        auto full = Stretch(src, 61, 47, *r);
        TPlmBitmap32 view(40, 30);
        // The full 61 x 47 stretch moved 9 left and 5 up, so view pixel (x, y) shows pixel (x + 9,
        // y + 5) of it. The last visible one, (39, 29), is (48, 34) there and still inside.
        TRect dstRect{-9, -5, -9 + 61, -5 + 47};
        r->Resample(view, dstRect, {3, 2, 40, 30}, src, src.BoundsRect());
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The clip starts at column 3 and row 2. What lies before it keeps the 0 of a new
                // bitmap, which shows that the clip limits the drawing without shifting the
                // picture.
                TColor32 expected = (x >= 3 && y >= 2) ? full.GetPixel(x + 9, y + 5) : 0;
                ASSERT_EQ(view.GetPixel(x, y), expected) << mode << " " << x << "," << y;
            }
    }
}

TEST(Resamplers, ConstantImagesStayConstant) {
    for (const char* mode : Modes) {
        auto r = Make(mode);
        for (const auto& s : Sizes) {
            // Weights that do not sum to one would move these values. Full white shows a sum above
            // 255 that wraps, zero shows a stray offset, and the third colour has four different
            // channels, so mixed up channels or weighting by alpha would show.
            for (TColor32 c : {0xFFFFFFFFu, 0x00000000u, 0x80FF0102u}) {
                TPlmBitmap32 src(s.sw, s.sh);
                src.Clear(c);
                auto out = Stretch(src, s.dw, s.dh, *r);
                for (int y = 0; y < s.dh; ++y)
                    for (int x = 0; x < s.dw; ++x)
                        ASSERT_EQ(out.GetPixel(x, y), c) << mode << " " << s.sw << "x" << s.sh;
            }
        }
    }
}

TEST(Resamplers, ScaleOneIsTheIdentity) {
    auto src = test::RandomBitmap(31, 17, 9);
    for (const char* mode : Modes) {
        auto out = Stretch(src, 31, 17, *Make(mode));
        EXPECT_EQ(test::MaxChannelDiff(out, src), 0) << mode;
        // A sub-rectangle at scale one is a plain copy too.
        TPlmBitmap32 part(5, 4);
        // Right and bottom are exclusive: {10, 3, 15, 7} is 5 x 4 pixels and its last one is (14,
        // 6), which is what the second check below reads.
        Make(mode)->Resample(part, part.BoundsRect(), part.BoundsRect(), src, {10, 3, 15, 7});
        EXPECT_EQ(part.GetPixel(0, 0), src.GetPixel(10, 3)) << mode;
        EXPECT_EQ(part.GetPixel(4, 3), src.GetPixel(14, 6)) << mode;
    }
}

// Oracle: ImageMagick's point filter (-filter point -resize WxH!) on the same RGB bytes.
TEST(Resamplers, NearestMatchesImageMagickPointAtIntegerFactors) {
    if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    struct Case {
        // Whole factors up and down. 9 x 9 to 36 x 9 changes the width only, by four.
        int sw, sh, dw, dh;
    } cases[] = {{16, 12, 32, 24}, {10, 7, 30, 21}, {9, 9, 36, 9}, {32, 24, 16, 12}, {40, 20, 10, 5}};
    for (const auto& c : cases) {
        // Opaque, because only the three colour bytes go to ImageMagick and back.
        auto src = test::RandomBitmap(c.sw, c.sh, uint32_t(c.sw + c.dw), true);
        test::TempFolder dir;
        std::vector<uint8_t> rgb;
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x) {
                TColor32 p = src.GetPixel(x, y);
                rgb.insert(rgb.end(), {RedComponent(p), GreenComponent(p), BlueComponent(p)});
            }
        test::WriteFile(dir / "in.rgb", rgb.data(), rgb.size());
        // The "!" after the size makes ImageMagick ignore the aspect ratio. Without it 9 x 9 to 36
        // x 9 would be fitted into the box and come out as 9 x 9.
        std::string cmd = "/usr/bin/convert -size " + std::to_string(c.sw) + "x" + std::to_string(c.sh) +
                          " -depth 8 rgb:" + (dir / "in.rgb") + " -filter point -resize " + std::to_string(c.dw) +
                          "x" + std::to_string(c.dh) + "! -depth 8 rgb:" + (dir / "out.rgb");
        ASSERT_EQ(test::RunCommand(cmd + " 2>&1").ExitCode, 0) << cmd;
        auto theirs = test::ReadFile(dir / "out.rgb");
        // Must hold before the loop below, which indexes these bytes without a check of its own.
        ASSERT_EQ(theirs.size(), size_t(c.dw) * c.dh * 3);
        auto ours = Stretch(src, c.dw, c.dh, TNearestResampler());
        // Mismatches are counted and reported once per case, so a shifted picture gives one number
        // and not a message for each pixel.
        int mismatches = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                TColor32 p = ours.GetPixel(x, y);
                const uint8_t* t = theirs.data() + (size_t(y) * c.dw + x) * 3;
                mismatches += RedComponent(p) != t[0] || GreenComponent(p) != t[1] || BlueComponent(p) != t[2];
            }
        EXPECT_EQ(mismatches, 0) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    }
}

TEST(Resamplers, BadRectanglesDrawNothing) {
    auto src = test::RandomBitmap(8, 8, 3);
    struct Case {
        TRect dst, src;
    } cases[] = {
        {{0, 0, 0, 10}, {0, 0, 8, 8}},                            // zero-width target
        {{0, 0, 10, 10}, {3, 3, 3, 5}},                           // zero-width source
        {{0, 0, 10, 10}, {20, 20, 30, 30}},                       // source off the bitmap
        {{100, 100, 200, 200}, {0, 0, 8, 8}},                     // target off the bitmap
        {{5, 5, 2, 2}, {0, 0, 8, 8}},                             // reversed
    };
    for (const char* mode : Modes) {
        for (const auto& c : cases) {
            TPlmBitmap32 dst(10, 10);
            // A colour the source is not expected to hold, so a single written pixel shows.
            dst.Clear(0xFF123456);
            Make(mode)->Resample(dst, c.dst, dst.BoundsRect(), src, c.src);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.GetPixel(x, y), 0xFF123456u) << mode;
        }
        // A target spanning the whole int range: only the visible pixels are computed.
        TPlmBitmap32 dst(6, 6);
        // The rectangle is 4294967295 wide, more than an int holds, so a width taken in int would
        // overflow, and walking all of it would take far too long. The pixels are not compared;
        // the call only has to return.
        Make(mode)->Resample(dst, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, dst.BoundsRect(), src, src.BoundsRect());
        TPlmBitmap32 empty;
        // An empty bitmap, first as target and then as source. Nothing is compared here either.
        Make(mode)->Resample(empty, {0, 0, 5, 5}, {0, 0, 5, 5}, src, src.BoundsRect());
        Make(mode)->Resample(dst, {0, 0, 5, 5}, {0, 0, 5, 5}, empty, {0, 0, 5, 5});
    }
}

TEST(Resamplers, BitmapDrawUsesTheSourceResampler) {
    auto src = test::RandomBitmap(6, 6, 4);
    // The resampler is set on the source only. viaDraw keeps its default, so the match with the
    // direct call shows that Draw asks the source for it.
    src.SetResampler(CreateResampler(mftBILINEAR));
    TPlmBitmap32 viaDraw(15, 11), direct(15, 11);
    viaDraw.Draw(viaDraw.BoundsRect(), src.BoundsRect(), src);
    TLinearResampler().Resample(direct, direct.BoundsRect(), direct.BoundsRect(), src, src.BoundsRect());
    EXPECT_EQ(test::MaxChannelDiff(viaDraw, direct), 0);
    // Drawing a bitmap into itself reads a copy.
    auto self = test::RandomBitmap(8, 8, 6);
    auto before = self;
    // The top left quarter is enlarged over the whole bitmap it belongs to. Read in place, it
    // would pick up pixels already overwritten.
    self.Draw({0, 0, 8, 8}, {0, 0, 4, 4}, self);
    TPlmBitmap32 quarter(4, 4);
    // Drawn at (0, 0) into a 4 x 4 bitmap, the saved copy is cut down to the same quarter. The
    // expected stretch uses nearest because self never had a resampler set.
    quarter.Draw(0, 0, before);
    auto expected = Stretch(quarter, 8, 8, TNearestResampler());
    EXPECT_EQ(test::MaxChannelDiff(self, expected), 0);
}

TEST(Resamplers, MagnificationTypes) {
    // The temporary returned by CreateResampler lives to the end of the full expression, long
    // enough for get() and the cast.
    EXPECT_NE(dynamic_cast<TNearestResampler*>(CreateResampler(mftNONE).get()), nullptr);
    EXPECT_NE(dynamic_cast<TLinearResampler*>(CreateResampler(mftBILINEAR).get()), nullptr);
    auto cubic = CreateResampler(mftCUBIC);
    // k points into the object cubic owns, so cubic has to stay alive for the checks below.
    auto* k = dynamic_cast<TKernelResampler*>(cubic.get());
    ASSERT_NE(k, nullptr);
    EXPECT_NE(dynamic_cast<const TCubicKernel*>(&k->Kernel()), nullptr);
    EXPECT_EQ(k->KernelMode(), kmTableNearest);
    EXPECT_EQ(k->TableSize(), 100);
    auto rep = CreateResampler(mftREPLICATE);
    auto* m = dynamic_cast<TKernelResampler*>(rep.get());
    ASSERT_NE(m, nullptr);
    EXPECT_NE(dynamic_cast<const TMitchellKernel*>(&m->Kernel()), nullptr);
}

// Oracle: the kernels' published values.
TEST(Resamplers, KernelValues) {
    TCubicKernel c;
    TMitchellKernel m;
    // The weights of the four pixels around a point must sum to one. Midway between two pixels the
    // distances are 0.5, 0.5, 1.5 and 1.5: 2 * 0.5625 - 2 * 0.0625 = 1 for the cubic, and 2 *
    // 0.534722 - 2 * 0.034722 = 1 for Mitchell. On a pixel Mitchell gives 8/9 + 2 * 1/18 = 1, so
    // it softens even there.
    struct Case {
        double x, cubic, mitchell;
    } cases[] = {{0, 1, 8.0 / 9}, {1, 0, 1.0 / 18}, {-1, 0, 1.0 / 18}, {2, 0, 0}, {0.5, 0.5625, 0.5347222222},
                 {1.5, -0.0625, -0.0347222222}, {7, 0, 0}};
    for (const auto& k : cases) {
        EXPECT_NEAR(c.Filter(k.x), k.cubic, 1e-9) << k.x;
        EXPECT_NEAR(m.Filter(k.x), k.mitchell, 1e-9) << k.x;
    }
}

// Oracle: the definitions, worked by hand on a 2 x 1 image of 0 and 200.
TEST(Resamplers, SamplingAtAPoint) {
    TPlmBitmap32 src(2, 1);
    src.ScanLine(0)[0] = 0xFF000000;
    src.ScanLine(0)[1] = 0xFF0000C8;
    double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // x counts pixel centres, 0 for the left pixel and 1 for the right. Linear at 0.25 is 0.75 * 0
    // + 0.25 * 200 = 50; nearest goes to the right pixel from 0.5 on. Positions outside, infinite
    // ones too, take the nearer edge pixel, and NaN takes the left one.
    struct Case {
        double x;
        int nearest, linear;
    } cases[] = {{0, 0, 0}, {0.25, 0, 50}, {0.5, 200, 100}, {0.75, 200, 150}, {1, 200, 200}, {-3, 0, 0},
                 {9, 200, 200}, {nan, 0, 0}, {inf, 200, 200}, {-inf, 0, 0}, {1e300, 200, 200}};
    TNearestResampler n;
    TLinearResampler l;
    TKernelResampler k(std::make_unique<TCubicKernel>());
    for (const auto& c : cases) {
        EXPECT_EQ(BlueComponent(n.GetSampleFloat(src, c.x, 0)), c.nearest) << c.x;
        EXPECT_EQ(BlueComponent(l.GetSampleFloat(src, c.x, 0)), c.linear) << c.x;
        // The result is ignored: the kernel path only has to survive NaN, infinite and huge
        // positions, here on both axes.
        k.GetSampleFloat(src, c.x, c.x);
    }
    // By symmetry both pixels weigh the same midway, which gives (0 + 200) / 2 = 100. On a pixel
    // the cubic is 1 at distance 0 and 0 at the other whole distances, so the pixel comes back
    // unchanged.
    EXPECT_EQ(BlueComponent(k.GetSampleFloat(src, 0.5, 0)), 100);
    EXPECT_EQ(BlueComponent(k.GetSampleFloat(src, 0, 0)), 0);
    EXPECT_EQ(BlueComponent(k.GetSampleFloat(src, 1, 0)), 200);
}

} // namespace
} // namespace vistrel
