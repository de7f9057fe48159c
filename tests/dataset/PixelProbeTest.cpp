// Pixel probes, line profiles, region statistics and the automatic window over a
// rectangle.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_PixelProbe.h"
#include "tests/dataset/PresentationStateTestSupport.h"

namespace vistrel {
namespace {

const std::string& Fixtures() { return test::OracleFolder("pixel_probe_oracle.py"); }

// Images of the fixtures, read once per file and mode (f: float mode).
TDicomImage* FixtureImage(const std::string& name, const std::string& mode) {
    static std::map<std::string, std::unique_ptr<TDicomDataset>> loaded;
    std::unique_ptr<TDicomDataset>& dataset = loaded[name + " " + mode];
    if (!dataset) {
        RegisterDicomImageMaker();
        dataset = std::make_unique<TDicomDataset>();
        if (!dataset->LoadFromFile(Fixtures() + "/" + name)) return nullptr;
        dataset->Attributes->FloatMode = mode == "f";
    }
    TDicomImage* image = dataset->Attributes->ImageData();
    if (image) image->FlipHorizontal = image->FlipVertical = false;
    return image;
}

void ExpectClose(double actual, double expected, const char* what) {
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// Oracle: numpy over pydicom's pixel_array (tests/dataset/pixel_probe_oracle.py), for
// CT_small and MR_small in float mode and with 16-bit samples, padded unsigned edits,
// an 8-bit edit, a signed 32-bit edit (integers in float mode too) and RGB in planar
// configurations 0 and 1.
TEST(PixelProbeTest, AnswersMatchNumpy) {
    ASSERT_FALSE(Fixtures().empty());
    std::istringstream cases(test::ReadText(Fixtures() + "/cases.txt"));
    std::string line;
    int count = 0;
    while (std::getline(cases, line)) {
        if (line.empty()) continue;
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string op, name, mode;
        in >> op >> name >> mode;
        TDicomImage* image = FixtureImage(name, mode);
        ASSERT_NE(image, nullptr);
        ++count;
        if (op == "value") {
            int column, row, value;
            std::string text, got = "unset";
            in >> column >> row >> value >> text;
            EXPECT_EQ(GetPixelValue(*image, nullptr, column, row), value);
            PixelValueText(*image, column, row, got);
            EXPECT_EQ(got, text);
        } else if (op == "profile") {
            double x1, y1, x2, y2;
            int length;
            in >> x1 >> y1 >> x2 >> y2 >> length;
            std::vector<int> expected;
            for (int v; in >> v;) expected.push_back(v);
            TDCMIntegerArray values{-7};
            EXPECT_EQ(GetLineProfile(*image, values, x1, y1, x2, y2), length);
            EXPECT_EQ(values, length > 0 ? expected : TDCMIntegerArray{-7});
        } else if (op == "stats") {
            int left, top, right, bottom, flipH, flipV;
            int64_t n;
            double mean, stdDev, area;
            in >> left >> top >> right >> bottom >> flipH >> flipV >> n >> mean >> stdDev >> area;
            image->FlipHorizontal = flipH;
            image->FlipVertical = flipV;
            double m = -1, s = -1, a = -1;
            RegionStatistics(*image, left, top, right, bottom, m, s, a);
            if (n == 0) {
                EXPECT_EQ(m, -1);
                EXPECT_EQ(s, -1);
                EXPECT_EQ(a, -1);
            } else {
                ExpectClose(m, mean, "mean");
                ExpectClose(s, stdDev, "standard deviation");
                ExpectClose(a, area, "area");
            }
        } else if (op == "window") {
            int left, top, right, bottom, flipH, flipV, centre, width;
            in >> left >> top >> right >> bottom >> flipH >> flipV >> centre >> width;
            image->FlipHorizontal = flipH;
            image->FlipVertical = flipV;
            image->WindowCenter = image->WindowWidth = 12345;
            image->ImageChanged = false;
            AutoWindowRegion(*image, left, top, right, bottom);
            const bool empty = std::max(left, right) < 0 || std::max(top, bottom) < 0;
            EXPECT_EQ(image->WindowCenter, empty ? 12345 : centre);
            EXPECT_EQ(image->WindowWidth, empty ? 12345 : width);
            EXPECT_EQ(image->ImageChanged, !empty);
        } else {
            ADD_FAILURE() << "unknown case";
        }
    }
    EXPECT_GT(count, 500);
}

// Oracle: DCMTK's dcm2pnm +Wr (min-max window over a region, in modality units). Its
// window is centre (min + max + 1) / 2, width max - min + 1; rendered with that
// window made from our minimum and maximum, the picture must be the same.
TEST(PixelProbeTest, AutoWindowRegionMatchesDcm2pnm) {
    ASSERT_FALSE(Fixtures().empty());
    const test::TempFolder out;
    struct Case {
        const char* file;
        int left, top, width, height;
    };
    const Case cases[] = {
        {"ct.dcm", 10, 20, 40, 30}, {"ct.dcm", 0, 0, 128, 128}, {"ct.dcm", 70, 5, 3, 90},
        {"mr.dcm", 8, 8, 20, 40},   {"ct8.dcm", 30, 40, 50, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.left) + "," + std::to_string(c.top));
        for (const char* mode : {"f", "i"}) {
            TDicomImage* image = FixtureImage(c.file, mode);
            ASSERT_NE(image, nullptr);
            AutoWindowRegion(*image, c.left, c.top, c.left + c.width - 1, c.top + c.height - 1);
            const double low = image->WindowCenter - image->WindowWidth / 2, high = low + image->WindowWidth;
            const std::string path = Fixtures() + "/" + c.file;
            const std::string roi = out / "roi.pgm", window = out / "window.pgm";
            ASSERT_EQ(test::RunCommand("dcm2pnm +op +Wr " + std::to_string(c.left) + " " + std::to_string(c.top) +
                                       " " + std::to_string(c.width) + " " + std::to_string(c.height) + " '" +
                                       path + "' " + roi)
                          .ExitCode,
                      0);
            std::ostringstream ww;
            ww << "dcm2pnm +op +Ww " << (low + high + 1) / 2 << " " << (high - low + 1) << " '" << path << "' "
               << window;
            ASSERT_EQ(test::RunCommand(ww.str()).ExitCode, 0);
            const test::TGreyPicture a = test::ReadPgm(roi), b = test::ReadPgm(window);
            ASSERT_FALSE(a.Pixels.empty());
            EXPECT_EQ(a.Pixels, b.Pixels) << mode;
        }
    }
}

// A hand-made one-frame image of 16-bit samples (or bytes).
struct SmallImage {
    SmallImage(int columns, int rows, std::vector<uint16_t> samples, bool isSigned = false) {
        list.FloatMode = 0;
        list.SetInteger(0x0028, 0x0010, rows);
        list.SetInteger(0x0028, 0x0011, columns);
        list.SetInteger(0x0028, 0x0100, 16);
        list.SetInteger(0x0028, 0x0101, 16);
        list.SetInteger(0x0028, 0x0103, isSigned ? 1 : 0);
        list.FindOrAdd(0x0028, 0x0030)->AddTextValues("2\\5");
        std::vector<uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        list.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::move(bytes)));
    }
    TDicomImage& Image() {
        if (!image) image = std::make_unique<TDicomImage>(list);
        return *image;
    }
    TDicomAttributes list;
    std::unique_ptr<TDicomImage> image;
};

TEST(PixelProbeTest, EdgeCases) {
    {  // stored 24, slope 1, intercept -1024
        SmallImage s(2, 1, {24, 1});
        s.list.SetString(0x0028, 0x1052, "-1024");
        std::string text;
        PixelValueText(s.Image(), 0, 0, text);
        EXPECT_EQ(text, "-1000");
    }
    {  // padding: only the padding value itself (mended); above it the modality value
        SmallImage s(3, 1, {600, 601, 599});
        s.list.SetInteger(0x0028, 0x0120, 600);
        s.list.SetString(0x0028, 0x1052, "-10");
        TDicomImage& image = s.Image();
        EXPECT_EQ(GetPixelValue(image, nullptr, 0, 0), -10);  // modality value of 600 - 600
        EXPECT_EQ(GetPixelValue(image, nullptr, 1, 0), 591);
        EXPECT_EQ(GetPixelValue(image, nullptr, 2, 0), 589);
    }
    {  // a signed padding value stored as US bits
        SmallImage s(2, 1, {uint16_t(-2000), uint16_t(-1999)}, true);
        s.list.SetInteger(0x0028, 0x0120, 63536);
        EXPECT_EQ(GetPixelValue(s.Image(), nullptr, 0, 0), 0);
        EXPECT_EQ(GetPixelValue(s.Image(), nullptr, 1, 0), -1999);
    }
    {  // 1 x 1 statistics; lines shorter than a pixel; the 3-4-5 line
        SmallImage s(8, 8, std::vector<uint16_t>(64, 7));
        double mean = 0, stdDev = -1, area = 0;
        RegionStatistics(s.Image(), 4, 4, 4, 4, mean, stdDev, area);
        EXPECT_EQ(mean, 7);
        EXPECT_EQ(stdDev, 0);
        EXPECT_DOUBLE_EQ(area, 0.2 * 0.5);
        TDCMIntegerArray values;
        EXPECT_EQ(GetLineProfile(s.Image(), values, 1, 1, 1.3, 1.3), 0);
        EXPECT_TRUE(values.empty());
        EXPECT_EQ(GetLineProfile(s.Image(), values, 0, 0, 3, 4), 5);
        EXPECT_EQ(values, TDCMIntegerArray(6, 7));
    }
}

// Bad input: coordinates anywhere, inverted and huge rectangles, non-finite lines, a
// frame too short for its geometry. A defined answer each time, nothing read outside.
TEST(PixelProbeTest, BadInputGivesDefinedAnswers) {
    SmallImage s(4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TDicomImage& image = s.Image();
    for (int x : {INT_MIN, -1, 4, INT_MAX}) EXPECT_EQ(GetPixelValue(image, nullptr, x, 0), 0) << x;
    for (int y : {INT_MIN, -1, 3, INT_MAX}) EXPECT_EQ(GetPixelValue(image, nullptr, 0, y), 0) << y;
    double mean = 0, stdDev = 0, area = 0;
    RegionStatistics(image, INT_MAX, INT_MAX, INT_MIN, INT_MIN, mean, stdDev, area);
    EXPECT_DOUBLE_EQ(mean, 6.5);
    EXPECT_DOUBLE_EQ(area, 12 * 0.1);
    AutoWindowRegion(image, INT_MIN, INT_MAX, INT_MAX, INT_MIN);
    EXPECT_EQ(image.WindowWidth, 11);
    EXPECT_EQ(image.WindowCenter, 6);

    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    TDCMIntegerArray values{42};
    for (double bad : {inf, -inf, nan}) {
        EXPECT_EQ(GetLineProfile(image, values, 0, 0, bad, 1), 0);
        EXPECT_EQ(GetLineProfile(image, values, bad, 0, 2, 1), 0);
    }
    EXPECT_EQ(values, TDCMIntegerArray{42});
    // a line across a billion pixels is cut to the image: 0..3 along row 1
    EXPECT_EQ(GetLineProfile(image, values, -1e9, 1, 1e9, 1), 3);
    EXPECT_EQ(values, (TDCMIntegerArray{5, 6, 7, 8}));

    SmallImage shortFrame(100, 100, {1, 2, 3});
    TDicomImage& broken = shortFrame.Image();
    std::string text = "unset";
    PixelValueText(broken, 0, 0, text);
    EXPECT_EQ(text, "unset");
    EXPECT_EQ(GetPixelValue(broken, nullptr, 0, 0), 0);
    mean = -1;
    RegionStatistics(broken, 0, 0, 99, 99, mean, stdDev, area);
    EXPECT_EQ(mean, -1);
    broken.WindowWidth = 77;
    AutoWindowRegion(broken, 0, 0, 99, 99);
    EXPECT_EQ(broken.WindowWidth, 77);
    EXPECT_EQ(GetLineProfile(broken, values, 0, 0, 50, 50), 0);
}

// Float samples far from zero, NaN and infinities: each counts as TruncInt of it, and
// the sums stay exact (oracle: the same values summed in long double).
TEST(PixelProbeTest, FloatExtremesCountSaturated) {
    // Modality values beyond the int range saturate, NaN counts 0 and the window skips
    // it, infinities saturate: the stored words of a 2 x 6 frame through a slope of
    // 1e9 (intercept 5: 1e9 + 5 rounds to the float 1e9) or of infinity (0 x inf is NaN).
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double slope;
        std::vector<int16_t> words;
        std::vector<long double> counted;
        int probeAt1x0, probeAt2x0, probeAt1x1, windowWidth;
    } cases[] = {
        {"large", 1e9, {1, -3, 0, 0, 2, -1, 0, 3, 0, 1, -1, 0},
         {1e9L, INT_MIN, 5, 5, 2e9L, -1e9L, 5, INT_MAX, 5, 1e9L, -1e9L, 5}, INT_MIN, 5, INT_MAX, INT_MAX},
        {"not finite", inf, {1, -1, 0, 0, 1, 1, -1, 1, 0, 1, 1, -1},
         {INT_MAX, INT_MIN, 0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MAX, 0, INT_MAX, INT_MAX, INT_MIN}, INT_MIN, 0, INT_MAX,
         INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDicomAttributes list;
        list.SetInteger(0x0028, 0x0010, 2);
        list.SetInteger(0x0028, 0x0011, 6);
        list.SetInteger(0x0028, 0x0100, 16);
        list.SetInteger(0x0028, 0x0103, 1);
        std::vector<uint8_t> bytes(c.words.size() * 2);
        std::memcpy(bytes.data(), c.words.data(), bytes.size());
        list.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::move(bytes)));
        TDicomImage image(list);
        ASSERT_TRUE(image.FloatMode);
        image.RescaleSlope = c.slope;
        image.RescaleIntercept = 5;
        image.GetFrame(0)->Decoded = true;
        long double sum = 0, squares = 0;
        for (long double v : c.counted) {
            sum += v;
            squares += v * v;
        }
        const long double n = c.counted.size(), mean = sum / n;
        double m = 0, s = 0, a = 0;
        RegionStatistics(image, 0, 0, 5, 1, m, s, a);
        EXPECT_DOUBLE_EQ(m, double(mean));
        EXPECT_NEAR(s, double(std::sqrt(std::fabs((n * mean * mean - squares) / n))), 1e-6 * s);
        EXPECT_EQ(GetPixelValue(image, nullptr, 1, 0), c.probeAt1x0);
        EXPECT_EQ(GetPixelValue(image, nullptr, 2, 0), c.probeAt2x0);
        EXPECT_EQ(GetPixelValue(image, nullptr, 1, 1), c.probeAt1x1);
        AutoWindowRegion(image, 0, 0, 5, 1);
        EXPECT_EQ(image.WindowWidth, c.windowWidth);
    }
}

} // namespace
} // namespace vistrel
