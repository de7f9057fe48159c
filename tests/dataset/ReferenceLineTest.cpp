// Reference lines between localizers and other images. Oracle:
// reference_line_oracle.py writes the localizers and images with pydicom and
// computes each line with numpy by another road (plane equation solved per
// edge, projections on the localizer's axes, Liang-Barsky clip on floats);
// ends agree within a pixel of rounding. The list walks and bad geometry are
// tables worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_Selection.h"
#include "tests/dataset/DatasetsTestSupport.h"

namespace vistrel::test {
namespace {

struct TOraclePair {
    std::string Image, Localizer;
    bool HasLine = false;
    double Ends[4] = {};
};

class ReferenceLineFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const CommandResult oracle = RunOracleScript("reference_line_oracle.py", {Dir.Path()});
        ASSERT_EQ(oracle.ExitCode, 0);
        std::istringstream in(oracle.Output);
        std::string word;
        while (in >> word) {
            TOraclePair p;
            in >> p.Image >> p.Localizer >> word;
            if (word != "none") {
                p.HasLine = true;
                p.Ends[0] = std::stod(word);
                in >> p.Ends[1] >> p.Ends[2] >> p.Ends[3];
            }
            Pairs.push_back(p);
        }
        ASSERT_FALSE(Pairs.empty());
    }

    TDicomDataset* Read(TDicomDatasets& list, const std::string& name) {
        TDicomDataset* d = list.AddFromFile(Dir / (name + ".dcm"));
        Names[d] = name;
        return d;
    }

    // The dkReferenceLine annotations on the images of the list, in list order.
    static std::vector<TDicomDrawObject*> Lines(TDicomDatasets& list) {
        std::vector<TDicomDrawObject*> lines;
        for (int i = 0; i < list.GetCount(); ++i) {
            TDicomImage* image = ImageOf(list.GetItem(i)->Attributes.get());
            for (int k = 0; image && k < image->DrawObjects->GetCount(); ++k)
                if (TDicomDrawObject* o = image->DrawObjects->GetItem(k); o->Kind == dkReferenceLine)
                    lines.push_back(o);
        }
        return lines;
    }
    static std::vector<int> Indexes(TDicomDatasets& list) {
        std::vector<int> indexes;
        for (TDicomDrawObject* o : Lines(list)) indexes.push_back(o->ReferenceDataset);
        return indexes;
    }
    // Frees the lines of every image of the list.
    static void Forget(TDicomDatasets& list) {
        for (int i = 0; i < list.GetCount(); ++i)
            if (TDicomImage* image = ImageOf(list.GetItem(i)->Attributes.get())) RemoveReferenceLines(*image);
    }

    TempFolder Dir;
    std::vector<TOraclePair> Pairs;
    std::map<TDicomDataset*, std::string> Names;
};

TEST_F(ReferenceLineFiles, LinesAgreeWithNumpy) {
    for (const TOraclePair& p : Pairs) {
        TDicomDataset image, localizer;
        image.LoadFromFile(Dir / (p.Image + ".dcm"));
        localizer.LoadFromFile(Dir / (p.Localizer + ".dcm"));
        TReferenceLine line;
        line.X1 = 99;
        const bool made = CalcReferenceLine(*image.Attributes, *localizer.Attributes, line);
        ASSERT_EQ(made, p.HasLine) << p.Image << " on " << p.Localizer;
        const double got[4] = {line.X1, line.Y1, line.X2, line.Y2};
        for (int i = 0; i < 4; ++i) {
            if (made)
                EXPECT_NEAR(got[i], p.Ends[i], 1.0) << p.Image << " on " << p.Localizer << " end value " << i;
            else
                EXPECT_EQ(got[i], 0.0) << p.Image << " on " << p.Localizer;
        }
    }
}

TEST_F(ReferenceLineFiles, AddCollectsLocalizersAndLabelsLines) {
    TDicomDatasets list;
    Read(list, "loc_cor");
    Read(list, "ax_m50");
    Read(list, "ax_200");  // misses the localizer
    Read(list, "ax_40");
    ASSERT_EQ(list.GetLocalizers().size(), 1u);
    // on the localizer's image, locked against the mouse, labelled by Instance Number
    TDicomImage& coronal = *ImageOf(list.GetItem(0)->Attributes.get());
    std::vector<TDicomDrawObject*> made = Lines(list);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->GetOwner(), coronal.DrawObjects.get());
    EXPECT_TRUE(made[0]->BodyLocked && made[0]->HandlesLocked);
    EXPECT_EQ(made[0]->Label, "11");
    EXPECT_EQ(made[0]->ReferenceDataset, 1);
    EXPECT_EQ(made[1]->Label, "13");
    EXPECT_EQ(made[1]->ReferenceDataset, 3);
    EXPECT_NEAR(made[1]->GetY(0), 88, 1);
    // found again at a point of the line, in image pixels
    EXPECT_EQ(ReferenceLineAt(coronal, int(made[1]->GetX(0) + made[1]->GetX(1)) / 2,
                              int(made[1]->GetY(0) + made[1]->GetY(1)) / 2),
              3);
    EXPECT_EQ(ReferenceLineAt(coronal, -50, -50), -1);

    // with two localizers only the last one gets lines
    Read(list, "loc_sag");
    Forget(list);
    Read(list, "ax_0");
    made = Lines(list);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->GetOwner(), ImageOf(list.GetItem(4)->Attributes.get())->DrawObjects.get());
    EXPECT_NEAR(made[0]->GetY(0), 47, 1) << "the sagittal localizer's line";

    // an axial localizer last: parallel to the axial image, no line
    Read(list, "loc_ax");
    Forget(list);
    EXPECT_EQ(list.AddReferenceLine(list.GetItem(2), 2, true), nullptr);
    EXPECT_TRUE(Lines(list).empty());

    // rebuilding the localizers, and switching the lines off, removes them
    const TReferenceLine across{2, 10, 60, 10};
    AddReferenceLine(coronal, across, "11", 1);
    list.RebuildLocalizers();
    EXPECT_EQ(list.GetLocalizers().size(), 3u);
    EXPECT_TRUE(Lines(list).empty());
    AddReferenceLine(coronal, across, "11", 1);
    list.SetAutoShowReffrenceLine(false);
    EXPECT_TRUE(list.GetLocalizers().empty());
    EXPECT_TRUE(Lines(list).empty());
    Read(list, "ax_m50");
    EXPECT_TRUE(Lines(list).empty());
}

TEST_F(ReferenceLineFiles, RemovedLocalizerIsForgotten) {
    TDicomDatasets list;
    TDicomDataset* loc = Read(list, "loc_cor");
    std::unique_ptr<TDicomDataset> taken = list.Remove(loc);
    taken.reset();
    EXPECT_TRUE(list.GetLocalizers().empty());
    Read(list, "ax_0");
    EXPECT_TRUE(Lines(list).empty());
}

TEST_F(ReferenceLineFiles, BoundaryWalks) {
    TDicomDatasets list;
    list.ShowBoundaryReferenceLines(true);  // empty list: nothing
    list.SetAutoShowReffrenceLine(false);
    for (const char* name : {"loc_cor", "ax_m50", "ax_0", "ax_40", "obl"}) Read(list, name);
    list.SetAutoShowReffrenceLine(true);
    // Oracle: series loc | ax ax ax | obl; the walk draws 0 (collected), 1, 0,
    // 4, 3 and last 4.
    list.ShowBoundaryReferenceLines(true);
    EXPECT_EQ(Indexes(list), (std::vector<int>{1, 4, 3, 4}));

    Forget(list);
    list.ShowSeriesBoundaryReferenceLines(list.GetItem(2)->Attributes.get(), false);
    EXPECT_EQ(Indexes(list), (std::vector<int>{1, 3})) << "first and last of the axial series";

    Forget(list);
    list.ShowSeriesReferenceLines(list.GetItem(2)->Attributes.get(), false);
    EXPECT_EQ(Lines(list).size(), 3u);
    list.ShowAllReferenceLines(true);  // the lines of before go first
    EXPECT_EQ(Lines(list).size(), 4u);
}

TReferenceGeometry Axial(double z) {
    TReferenceGeometry g;
    g.Columns = g.Rows = 64;
    g.ColumnSpacing = g.RowSpacing = 1;
    g.Position = {-32, -32, z};
    g.RowDirection = {1, 0, 0};
    g.ColumnDirection = {0, 1, 0};
    g.Normal = {0, 0, 1};
    return g;
}

TReferenceGeometry Coronal() {
    TReferenceGeometry g = Axial(0);
    g.Position = {-32, 0, 32};
    g.ColumnDirection = {0, 0, -1};
    g.Normal = {0, 1, 0};
    return g;
}

TEST(ReferenceLineGeometry, BadGeometryGivesNoLine) {
    // Oracle: each case has no line by construction; the good pair has one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase {
        const char* Why;
        TReferenceGeometry Image, Localizer;
        bool Line;
    };
    std::vector<TCase> cases;
    cases.push_back({"axial on coronal", Axial(5), Coronal(), true});
    cases.push_back({"parallel planes", Axial(5), Axial(0), false});
    cases.push_back({"same plane", Axial(0), Axial(0), false});
    TReferenceGeometry g = Axial(5);
    g.Position[2] = nan;
    cases.push_back({"NaN position", g, Coronal(), false});
    g = Coronal();
    g.RowDirection[0] = inf;
    cases.push_back({"infinite orientation", Axial(5), g, false});
    g = Axial(5);
    g.RowDirection = g.ColumnDirection = g.Normal = {0, 0, 0};
    cases.push_back({"missing orientation", g, Coronal(), false});
    g = Axial(5);
    g.ColumnSpacing = 0;
    cases.push_back({"no pixel spacing", g, Coronal(), false});
    g = Coronal();
    g.Columns = g.Rows = 3;
    cases.push_back({"localizer too small for the clip border", Axial(5), g, false});
    g = Coronal();
    g.ColumnSpacing = g.RowSpacing = 1e-9;
    cases.push_back({"absurd localizer spacing", Axial(5), g, false});
    cases.push_back({"axial outside the localizer", Axial(500), Coronal(), false});
    for (const TCase& c : cases) {
        TReferenceLine line;
        line.X2 = 7;
        EXPECT_EQ(CalcReferenceLine(c.Image, c.Localizer, line), c.Line) << c.Why;
        if (!c.Line) {
            EXPECT_EQ(line.X1 + line.Y1 + line.X2 + line.Y2, 0.0) << c.Why;
        } else {
            // z = 5 lies 27.5 mm below the localizer's top edge (z = 32.5): row 28
            EXPECT_EQ(line.Y1, 28.0) << c.Why;
            EXPECT_EQ(line.Y2, 28.0) << c.Why;
        }
    }
}

TEST(ReferenceLineGeometry, LocalizerImageType) {
    const struct {
        const char* ImageType;  // nullptr: absent
        bool Localizer;
    } cases[] = {{"ORIGINAL\\PRIMARY\\LOCALIZER", true}, {"ORIGINAL\\PRIMARY\\LOCALIZER ", true},
                 {"DERIVED\\SECONDARY\\LOCALIZER\\EXTRA", true}, {"ORIGINAL\\LOCALIZER", false},
                 {"ORIGINAL\\PRIMARY\\AXIAL", false}, {"ORIGINAL\\PRIMARY\\localizer", false}, {nullptr, false}};
    for (auto& c : cases) {
        TDicomDataset d;
        if (c.ImageType) d.Attributes->FindOrAdd(0x0008, 0x0008)->AddTextValues(c.ImageType);
        EXPECT_EQ(IsLocalizerDataset(&d), c.Localizer) << (c.ImageType ? c.ImageType : "absent");
    }
    EXPECT_FALSE(IsLocalizerImage(nullptr));
    EXPECT_FALSE(IsLocalizerDataset(nullptr));
}

} // namespace
} // namespace vistrel::test
