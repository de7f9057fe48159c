// "Exportar....": file names, pictures against vistrel-render and the JPEG readers, and
// the busy box on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/ExportImages.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "platform/graphics/Bitmap24.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using test::Quote;
using test::RunCommand;

// Records the export's calls as text, in order, instead of showing a box. Open goes up on Show and
// down on Close, so it ends at 0 only when the two balance; a second Close would leave -1.
class TRecordingBusyBox : public TExportBusyBox {
public:
    void Show(const std::string& text) override { Calls.push_back("show " + text); ++Open; }
    void SetText(const std::string& text) override { Calls.push_back("text " + text); }
    void Close() override { Calls.push_back("close"); --Open; }
    std::vector<std::string> Calls;
    int Open = 0;
};

// Oracle: the naming rule of the command (base without extension, "_", four digits).
TEST(ExportNamesTest, Table) {
    struct Case { std::string Chosen; int Index, Filter; std::string Name; };
    // The extension comes from the filter and not from the chosen name, as the second row shows.
    // Only the last extension is dropped ("a.b.jpg" gives "a.b"), a dot in a folder name does not
    // count, and an index above 9999 is written in full.
    const Case cases[] = {
        {"/tmp/x/scan.bmp", 0, efBitmap, "/tmp/x/scan_0000.bmp"},
        {"/tmp/x/scan.bmp", 2, efJpeg, "/tmp/x/scan_0002.jpg"},
        {"/tmp/x/scan", 12, efJpeg, "/tmp/x/scan_0012.jpg"},
        {"/tmp/x.y/scan", 123, efBitmap, "/tmp/x.y/scan_0123.bmp"},
        {"/tmp/x/a.b.jpg", 9999, efJpeg, "/tmp/x/a.b_9999.jpg"},
        {"/tmp/x/scan.jpg", 70000, efJpeg, "/tmp/x/scan_70000.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportFileName(ExportBaseName(c.Chosen), c.Index, c.Filter), c.Name) << c.Chosen << " " << c.Index;
}

// Oracle: the busy box's line is cut to 255 characters, counted as characters.
TEST(ExportNamesTest, BusyLineCutTo255Characters) {
    const size_t prefix = 39;  // "Aguarde... Estou exportando as imagens "
    // Every expected line below is computed from this length, which leaves 255 - 39 = 216
    // characters for the file name. The text is plain ASCII, so its bytes and characters are equal
    // in number.
    ASSERT_EQ(ExportFileBusyText.size(), prefix);
    struct Case { std::string Name; std::string Line; };
    const Case cases[] = {
        {"/tmp/a.bmp", ExportFileBusyText + "/tmp/a.bmp"},
        {std::string(300, 'x'), ExportFileBusyText + std::string(255 - prefix, 'x')},
        {std::string(300, 'x') + "\xC3\xA9", ExportFileBusyText + std::string(255 - prefix, 'x')},
        {std::string(255 - prefix, 'x'), ExportFileBusyText + std::string(255 - prefix, 'x')},
        // a two-byte character at the cut stays whole or goes whole
        {std::string(255 - prefix - 1, 'x') + "\xC3\xA9\xC3\xA9", ExportFileBusyText + std::string(255 - prefix - 1, 'x') + "\xC3\xA9"},
    };
    // In the last row 215 x's and two accented letters make 217 characters. The cut keeps the
    // first accented letter, so the line has 255 characters but 256 bytes.
    for (const Case& c : cases) EXPECT_EQ(ExportBusyLine(c.Name), c.Line) << c.Name.size();
}

class ExportImagesTest : public ::testing::Test {
protected:
    // The series is generated once for the suite and only read by the tests, while the output
    // folder is a member and therefore new for each test.
    static void SetUpTestSuite() {
        source = std::make_unique<test::TempFolder>();
        const auto made = test::RunPython(test::SourcePath("tools/series/make_series.py"), {source->Path(), "3", "64"}, " 2>&1");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
    }
    static void TearDownTestSuite() { source.reset(); }
    void SetUp() override {
        // Loading in slice order makes list item i the file Slice(i + 1), which the pixel
        // comparison relies on.
        for (int i = 1; i <= 3; ++i) list.AddFromFile(Slice(i));
    }
    static std::string Slice(int i) { return (*source) / ("IM000" + std::to_string(i) + ".DCM"); }
    // vistrel-render's picture of a file.
    TBitmap Rendered(const std::string& file) {
        // Each call overwrites the same file; the picture is loaded into memory first, so results
        // returned earlier stay valid.
        const std::string out = folder / "render.bmp";
        const auto r = test::RunRender(file, 0, out);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        TBitmap b;
        b.LoadFromFile(out);
        return b;
    }

    static inline std::unique_ptr<test::TempFolder> source;
    test::TempFolder folder;
    TDicomDatasets list;
    TRecordingBusyBox busy;
};

// Oracle: vistrel-render's 24-bit pictures of the same files, pixel for pixel.
TEST_F(ExportImagesTest, ThreeBitmapsAsScan) {
    EXPECT_EQ(ExportImages(list, folder / "scan.bmp", efBitmap, busy), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string name = folder / ("scan_000" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(std::filesystem::exists(name)) << name;
        TBitmap written;
        written.LoadFromFile(name);
        // Pictures are numbered from 0 and slices from 1, hence i + 1.
        const TBitmap expected = Rendered(Slice(i + 1));
        ASSERT_EQ(written.Width(), 64);
        ASSERT_EQ(written.Height(), 64);
        ASSERT_EQ(expected.Width(), 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(written.GetPixel(x, y), expected.GetPixel(x, y)) << i << " " << x << "," << y;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "scan_0003.bmp"));
    const std::vector<std::string> calls = {"show " + ExportBusyText,
                                            "text " + ExportFileBusyText + (folder / "scan_0000.bmp"),
                                            "text " + ExportFileBusyText + (folder / "scan_0001.bmp"),
                                            "text " + ExportFileBusyText + (folder / "scan_0002.bmp"), "close"};
    EXPECT_EQ(busy.Calls, calls);
}

// Oracle: identify and djpeg read the files; PSNR of djpeg's pixels against the render
// (a real CT: the phantom's noise is beyond what JPEG keeps at 38 dB).
TEST_F(ExportImagesTest, JpegReadByIdentifyAndDjpeg) {
    const std::string ct = test::PydicomTestFiles() + "CT_small.dcm";
    TDicomDatasets cts;
    // The same file three times gives three equal pictures, so one render serves as reference for
    // all of them.
    for (int i = 0; i < 3; ++i) cts.AddFromFile(ct);
    const TBitmap expected = Rendered(ct);
    ASSERT_EQ(expected.Width(), 128);
    EXPECT_EQ(ExportImages(cts, folder / "scan.jpg", efJpeg, busy), 3);
    for (int i = 0; i < 3; ++i) {
        const std::string name = folder / ("scan_000" + std::to_string(i) + ".jpg");
        // Standard error is merged into the output, so even a warning from identify would break
        // the exact comparison below.
        const auto id = RunCommand("identify -format '%m %w %h' " + Quote(name) + " 2>&1");
        EXPECT_EQ(id.ExitCode, 0) << id.Output;
        EXPECT_EQ(id.Output, "JPEG 128 128");
        const std::string bmp = folder / ("djpeg" + std::to_string(i) + ".bmp");
        const auto d = RunCommand("djpeg -bmp -outfile " + Quote(bmp) + " " + Quote(name) + " 2>&1");
        ASSERT_EQ(d.ExitCode, 0) << d.Output;
        TBitmap decoded;
        decoded.LoadFromFile(bmp);
        ASSERT_EQ(decoded.Width(), expected.Width());
        ASSERT_EQ(decoded.Height(), expected.Height());
        double sum = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const TColor32 a = decoded.GetPixel(x, y), b = expected.GetPixel(x, y);
                // The three colour bytes are compared and the top byte is left out, which is why
                // the mean divides by 3 and not by 4.
                for (int shift : {0, 8, 16}) {
                    const double e = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
                    sum += e * e;
                }
            }
        const double mse = sum / (128 * 128 * 3);
        // Identical pictures would divide by zero, so they get 99 dB. The limit of 38 dB allows a
        // mean squared error of about 10.3, since 65025 / 10^3.8 is roughly that.
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 38.0) << name;
    }
}

// A folder named like the second picture: the write fails, the error reaches the
// caller and the busy box is closed.
TEST_F(ExportImagesTest, WriteFailureClosesTheBusyBox) {
    // A directory of that name cannot be opened as a file, which makes the second write fail
    // whatever rights the user running the test has.
    std::filesystem::create_directory(folder / "scan_0001.bmp");
    EXPECT_ANY_THROW(ExportImages(list, folder / "scan.bmp", efBitmap, busy));
    // The picture written before the failure stays on disk, and the export stops there instead of
    // going on to the third.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "scan_0000.bmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "scan_0002.bmp"));
    ASSERT_FALSE(busy.Calls.empty());
    EXPECT_EQ(busy.Calls.back(), "close");
    EXPECT_EQ(busy.Open, 0);
}

// With no images the busy box is still shown and closed once, and the count returned is 0.
TEST_F(ExportImagesTest, EmptyListWritesNothing) {
    TDicomDatasets empty;
    EXPECT_EQ(ExportImages(empty, folder / "scan.bmp", efBitmap, busy), 0);
    EXPECT_EQ(busy.Calls, (std::vector<std::string>{"show " + ExportBusyText, "close"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

} // namespace
} // namespace vistrel
