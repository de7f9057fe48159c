// The units' start-up work of the program block, read back through the registries they
// fill. No application object: the units start before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "app/VistrelProgram.h"
#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/dataset/DicomObjectFactory.h"
#include "dicom/pictures/PlmDiGrph.h"
#include "dicom/view/ViewCursors.h"

using namespace vistrel;

// Oracle: the registries the units fill, read back through their own lookups.
TEST(StartUnits, FillsTheRegistriesOnce) {
    StartUnits();
    const size_t formats = GraphicFormatList().size();
    StartUnits();
    EXPECT_EQ(GraphicFormatList().size(), formats) << "a second start registers nothing again";
    for (const char* ext : {"JPG", "jpeg"}) {
        const TGraphicFormat* format = FindGraphicFormat(ext);
        ASSERT_NE(format, nullptr) << ext;
        EXPECT_EQ(format->ClassName, "TJpegGraphic");
    }
    // in the order the units start: TIF, TIFF, then JPG, JPEG
    std::vector<std::string> order;
    for (const TGraphicFormat& f : GraphicFormatList()) order.push_back(f.Extension);
    const std::vector<std::string> started(order.begin(), order.begin() + std::min<size_t>(order.size(), 4));
    EXPECT_EQ(started, (std::vector<std::string>{"TIF", "TIFF", "JPG", "JPEG"}));
    EXPECT_EQ(FindGraphicFormat("tif")->ClassName, "TTiffGraphic");
    // PNG, the Netpbm forms, PCX, DCX and Targa come after the cursors, so after JPEG, in
    // this order.
    const auto& list = GraphicFormatList();
    const auto at = [&](const char* ext) { return FindGraphicFormat(ext) - list.data(); };
    ASSERT_NE(FindGraphicFormat("PNG"), nullptr);
    EXPECT_LT(at("JPEG"), at("PNG"));
    const char* late[][3] = {{"PNG", "Portable Network Graphic", "TPngGraphic"},
                             {"PPM", "Portable Pixelmap", "TPpmGraphic"},
                             {"PGM", "Portable Greymap", "TPpmGraphic"},
                             {"PBM", "Portable Bitmap", "TPpmGraphic"},
                             {"PCX", "ZSoft PC Paintbrush", "TPcxGraphic"},
                             {"PCC", "ZSoft PC Paintbrush", "TPcxGraphic"},
                             {"DCX", "DCX file", "TDcxGraphic"},
                             {"TGA", "Truevision Targa", "TTgaGraphic"},
                             {"VST", "Truevision Vista", "TTgaGraphic"},
                             {"AFI", "Truevision Targa", "TTgaGraphic"}};
    for (size_t i = 0; i < std::size(late); ++i) {
        const TGraphicFormat* format = FindGraphicFormat(late[i][0]);
        ASSERT_NE(format, nullptr) << late[i][0];
        EXPECT_EQ(at(late[i][0]), at("PNG") + std::ptrdiff_t(i)) << late[i][0];
        EXPECT_EQ(format->Description, late[i][1]);
        EXPECT_EQ(format->ClassName, late[i][2]);
    }
    EXPECT_TRUE(DicomObjectFactory().CreateImage);
    EXPECT_TRUE(DicomObjectFactory().CreateWaveForm);
    EXPECT_EQ(StatusTable().GetEntry(0xFF00).GetText(), "FF00 [StatusEntry.PENDING]");
    for (TCursor c = crZoomMeno; c <= crResize; ++c) EXPECT_EQ(ScreenCursors().count(c), 1u) << c;
    // floating-point traps stay masked: a division by zero gives infinity
    EXPECT_EQ(fegetexcept(), 0);
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
}

