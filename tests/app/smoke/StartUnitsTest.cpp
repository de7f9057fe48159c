// The units' start-up work of the program block, read back through the registries they
// fill. No application object: the units start before it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "app/VistrelProgram.h"
#include "dicom/client/DCM_StatusTable.h"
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
    EXPECT_TRUE(DicomObjectFactory().CreateImage);
    EXPECT_TRUE(DicomObjectFactory().CreateWaveForm);
    EXPECT_EQ(StatusTable().GetEntry(0xFF00).GetText(), "FF00 [StatusEntry.PENDING]");
    for (TCursor c = crZoomMeno; c <= crResize; ++c) EXPECT_EQ(ScreenCursors().count(c), 1u) << c;
    // floating-point traps stay masked: a division by zero gives infinity
    EXPECT_EQ(fegetexcept(), 0);
    volatile double zero = 0.0;
    EXPECT_TRUE(std::isinf(1.0 / zero));
}

