// The print job's film geometry and box images: box sizes over every film size, both
// orientations and every resolution text against a Python oracle; the settings refused
// before a job connects; the placement of the picture in its box at zoom 1 and zoomed
// and panned; the corner texts only on the first box when asked; the print UIDs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <set>
#include <sstream>

#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/client/PrintFilm.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/graphics/DCM32.h"
#include "platform/graphics/Fonts.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

// Every film size x orientation x resolution text x (columns, rows): "ID ORIENTATION|RES|C R W H",
// with round() halving to even as the job's rounding does.
const char* const BoxSizeOracle = R"(
sizes = [("14INX17IN", 14, 17), ("14INX14IN", 14, 14), ("11INX17IN", 11, 17), ("11INX14IN", 11, 14),
         ("10INX14IN", 10, 14), ("10INX12IN", 10, 12), ("8_5INX11IN", 8.5, 11), ("8INX10IN", 8, 10),
         ("24CMX30CM", 24 / 2.54, 30 / 2.54), ("24CMX24CM", 24 / 2.54, 24 / 2.54),
         ("A4", 210 / 25.4, 297 / 25.4), ("A3", 297 / 25.4, 420 / 25.4)]
resolutions = {"1200 DPI": 1200, "600 DPI": 600, "300 DPI": 300, "200 DPI": 200, "150 DPI": 150,
               "100 DPI": 100, "75 DPI": 75, "": 150, "999 DPI": 150, "300 dpi": 150}
grids = [(1, 1), (2, 2), (2, 3), (3, 4), (4, 5), (5, 7)]
for name, short, long in sizes:
    for orientation in ("PORTRAIT", "LANDSCAPE", ""):
        width, height = (short, long) if orientation == "PORTRAIT" else (long, short)
        for text, dpi in resolutions.items():
            for columns, rows in grids:
                print("%s %s|%s|%d %d %d %d" % (name, orientation, text, columns, rows,
                      round(dpi * width / columns), round(dpi * height / rows)))
)";

TEST(PrintFilm, BoxSizesFollowFilmOrientationAndResolution) {
    test::TempFolder folder;
    test::WriteText(folder / "oracle.py", BoxSizeOracle);
    const test::CommandResult oracle = test::RunPython(folder / "oracle.py", {}, " 2>&1");
    std::istringstream lines(oracle.Output);
    int cases = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        ASSERT_NE(bar2, std::string::npos) << line;
        const std::string head = line.substr(0, bar1);
        TPrintSettings settings;
        settings.FilmSizeID = head.substr(0, head.find(' '));
        settings.FilmOrientation = head.substr(head.find(' ') + 1);
        settings.PrintResolution = line.substr(bar1 + 1, bar2 - bar1 - 1);
        std::istringstream numbers(line.substr(bar2 + 1));
        int width = 0, height = 0;
        numbers >> settings.FilmColumns >> settings.FilmRows >> width >> height;
        const TFilmBoxSize box = FilmBoxSize(settings);
        EXPECT_EQ(box.Width, width) << line;
        EXPECT_EQ(box.Height, height) << line;
        ++cases;
    }
    EXPECT_EQ(cases, 12 * 3 * 10 * 6) << oracle.Output;

    // the two worked cases: a 14 x 17 inch film at 300 DPI in 2 x 2, an A4 landscape at an unknown text
    TPrintSettings film;
    film.FilmSizeID = "14INX17IN";
    film.FilmOrientation = "PORTRAIT";
    film.PrintResolution = "300 DPI";
    film.FilmColumns = film.FilmRows = 2;
    EXPECT_EQ(FilmBoxSize(film).Width, 2100);
    EXPECT_EQ(FilmBoxSize(film).Height, 2550);
    film.FilmSizeID = "A4";
    film.FilmOrientation = "LANDSCAPE";
    film.PrintResolution = "90 DPI";
    film.FilmColumns = film.FilmRows = 1;
    EXPECT_EQ(FilmBoxSize(film).Width, 1754); // 150 x 297 / 25.4 = 1753.9
    EXPECT_EQ(FilmBoxSize(film).Height, 1240);
}

TPrintSettings GoodSettings() {
    TPrintSettings settings;
    settings.FilmSizeID = "14INX17IN";
    settings.FilmOrientation = "PORTRAIT";
    settings.PrintResolution = "75 DPI";
    settings.FilmColumns = 2;
    settings.FilmRows = 2;
    return settings;
}

TEST(PrintFilm, SettingsAJobCannotPrintWithAreRefused) {
    struct TCase {
        const char* Name;
        std::function<void(TPrintSettings&)> Change;
        const char* Message;
    };
    const TCase cases[] = {
        {"no columns", [](TPrintSettings& s) { s.FilmColumns = 0; }, "FilmColumns and FilmRows must be at least 1"},
        {"negative rows", [](TPrintSettings& s) { s.FilmRows = -2; }, "FilmColumns and FilmRows must be at least 1"},
        {"margin of the box width", [](TPrintSettings& s) { s.BoxMargin = 525; }, "BoxMargin 525 leaves no pixel"},
        {"negative margin", [](TPrintSettings& s) { s.BoxMargin = -1; }, "BoxMargin -1 leaves no pixel"},
        {"no image per film", [](TPrintSettings& s) { s.ImagesPerFilm = 0; }, "ImagesPerFilm must be at least 1"},
        {"empty film size", [](TPrintSettings& s) { s.FilmSizeID.clear(); }, "Error paper or film size setting"},
        {"unknown film size", [](TPrintSettings& s) { s.FilmSizeID = "a4"; }, "Error paper or film size setting"},
    };
    EXPECT_NO_THROW(CheckPrintSettings(GoodSettings()));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPrintSettings settings = GoodSettings();
        c.Change(settings);
        try {
            CheckPrintSettings(settings);
            ADD_FAILURE() << "accepted";
        } catch (const EPrintSettingsError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
        }
        // the job refuses them before it connects: nothing listens on its port
        TPlmDicomConnectionThread thread(true);
        static_cast<TPrintSettings&>(thread) = settings;
        thread.Port = 9;
        thread.Job = tjPrint;
        EXPECT_THROW(thread.Resume(), EPrintSettingsError);
    }
}

// A 40 x 20 white picture (a window that shows 255 white).
std::unique_ptr<TDicomDataset> WhitePicture() {
    TPlmBitmap32 bitmap(40, 20);
    bitmap.Clear(Color32(255, 255, 255));
    std::unique_ptr<TDicomAttributes> attributes = BitmapToDataset(bitmap, 1);
    attributes->SetString(0x0028, 0x1050, "128");
    attributes->SetString(0x0028, 0x1051, "256");
    attributes->SetString(0x0010, 0x0010, "PRINT^TEST");
    attributes->SetString(0x0008, 0x0060, "OT");
    return TDicomDataset::CreateWithAttributes(std::move(attributes));
}

struct TBounds {
    int Left = -1, Top = -1, Right = -1, Bottom = -1;
};

// The pixels brighter than 128 of an 8-bit grey image.
TBounds BrightBounds(TDicomAttributes& image) {
    const int w = image.GetInteger(0x0028, 0x0011), h = image.GetInteger(0x0028, 0x0010);
    const uint8_t* pixels = image.Find(0x7FE0, 0x0010)->GetFrame(0)->GetData();
    TBounds b;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (pixels[size_t(y) * w + x] <= 128) continue;
            if (b.Left < 0 || x < b.Left) b.Left = x;
            if (x > b.Right) b.Right = x;
            if (b.Top < 0) b.Top = y;
            b.Bottom = y;
        }
    return b;
}

TEST(PrintFilm, PictureCentredAtZoomOneElseZoomedAndPanned) {
    TPrintSettings settings = GoodSettings(); // boxes of 525 x 638
    settings.PrintOverlayText = false;
    settings.BoxMargin = 10;                 // 515 x 628
    struct TCase {
        const char* Name;
        double Zoom, PanX, PanY;
        bool Colour;
    };
    const TCase cases[] = {{"zoom 1", 1.0, 7, 9, false},
                           {"zoom within 0.01 of 1", 1.009, 7, 9, true},
                           {"zoom 2 panned", 2.0, 5, 3, false},
                           {"zoom 0.5 panned", 0.5, 20, 40, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto dataset = WhitePicture();
        TDicomImage* image = dataset->Attributes->ImageData();
        image->Zoom = c.Zoom;
        image->PanX = c.PanX;
        image->PanY = c.PanY;
        settings.ColorPrint = c.Colour;
        std::unique_ptr<TDicomAttributes> out = PrepareFilmImage(settings, *dataset, 0);
        ASSERT_EQ(out->GetInteger(0x0028, 0x0011), 515);
        ASSERT_EQ(out->GetInteger(0x0028, 0x0010), 628);
        EXPECT_EQ(vistrel::Trim(out->GetString(0x0028, 0x0004)), c.Colour ? "RGB" : "MONOCHROME2");
        if (c.Colour) continue;
        // the placement worked out here: scale of the box's smaller ratio, then centred or panned
        double s = std::min(628.0 / 20, 515.0 / 40);
        double x = (515 - s * 40) / 2, y = (628 - s * 20) / 2;
        if (std::abs(c.Zoom - 1) > 0.01) {
            s *= c.Zoom;
            x = std::nearbyint(c.PanX * s);
            y = std::nearbyint(c.PanY * s);
        }
        const TBounds b = BrightBounds(*out);
        EXPECT_NEAR(b.Left, std::max(0.0, x), 1);
        EXPECT_NEAR(b.Top, std::max(0.0, y), 1);
        EXPECT_NEAR(b.Right, std::min(514.0, x + s * 40 - 1), 1);
        EXPECT_NEAR(b.Bottom, std::min(627.0, y + s * 20 - 1), 1);
    }
}

TEST(PrintFilm, WithoutFitToBoxTheRenderedSizeStays) {
    TPrintSettings settings = GoodSettings();
    settings.FitToBox = false;
    settings.PrintOverlayText = false;
    auto dataset = WhitePicture();
    std::unique_ptr<TDicomAttributes> out = PrepareFilmImage(settings, *dataset, 0);
    EXPECT_EQ(out->GetInteger(0x0028, 0x0011), 40);
    EXPECT_EQ(out->GetInteger(0x0028, 0x0010), 20);
    const TBounds b = BrightBounds(*out);
    EXPECT_EQ(b.Left, 0);
    EXPECT_EQ(b.Top, 0);
    EXPECT_EQ(b.Right, 39);
    EXPECT_EQ(b.Bottom, 19);
}

TEST(PrintFilm, TextsOnTheFirstBoxOnlyWhenAsked) {
    for (const bool firstOnly : {true, false}) {
        SCOPED_TRACE(firstOnly ? "first only" : "every box");
        TPrintSettings settings = GoodSettings();
        settings.OverlayOnFirstOnly = firstOnly;
        std::vector<size_t> texts;
        for (int box = 0; box < 3; ++box) {
            auto dataset = WhitePicture();
            TRecordingTextSink sink;
            PrepareFilmImage(settings, *dataset, box, &sink);
            texts.push_back(sink.Records.size());
        }
        EXPECT_GT(texts[0], 0u);
        EXPECT_EQ(texts[1], firstOnly ? 0u : texts[0]);
        EXPECT_EQ(texts[2], texts[1]);
    }
    TPrintSettings none = GoodSettings();
    none.PrintOverlayText = false;
    auto dataset = WhitePicture();
    TRecordingTextSink sink;
    PrepareFilmImage(none, *dataset, 0, &sink);
    EXPECT_TRUE(sink.Records.empty());
}

TEST(PrintFilm, WhatCannotBePrintedRaisesAClearError) {
    TPrintSettings settings = GoodSettings();
    auto empty = TDicomDataset::CreateWithAttributes(std::make_unique<TDicomAttributes>());
    EXPECT_THROW(PrepareFilmImage(settings, *empty, 0), Exception);
    // one 14 x 17 inch box at 1200 DPI is 16800 x 20400 pixels, past the bitmap's cap
    settings.PrintResolution = "1200 DPI";
    settings.FilmColumns = settings.FilmRows = 1;
    auto picture = WhitePicture();
    EXPECT_THROW(PrepareFilmImage(settings, *picture, 0), EBitmapError);
}

TEST(PrintFilm, PrintUIDPrefixesDifferPerJobAndPerProcess) {
    const std::string first = NewPrintUIDPrefix(), second = NewPrintUIDPrefix();
    EXPECT_NE(first, second);
    for (const std::string& prefix : {first, second}) {
        EXPECT_EQ(prefix.rfind(DefaultImplementationUIDRoot() + ".", 0), 0u) << prefix;
        EXPECT_EQ(prefix.back(), '.');
        EXPECT_TRUE(IsValidUI(prefix + "4294967295")) << prefix;
    }
    // another process of the same program, at the same time (it inherits the sequence)
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        const std::string prefix = NewPrintUIDPrefix();
        (void)!write(pipeEnds[1], prefix.data(), prefix.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    char buffer[128] = {};
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer - 1);
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    ASSERT_GT(got, 0);
    // the child made its third prefix, as the parent now does: the sequence does not tell them apart
    const std::string third = NewPrintUIDPrefix();
    EXPECT_NE(std::string(buffer, size_t(got)), third);
    EXPECT_NE(std::string(buffer, size_t(got)), first);
    EXPECT_NE(std::string(buffer, size_t(got)), second);
}

} // namespace
