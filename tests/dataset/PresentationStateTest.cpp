// Presentation states applied to images: a real one from DCMTK's dcmpsmk, pydicom
// edits of it, and states embedded in (2813,2000).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_PresentationState.h"
#include "tests/dataset/PresentationStateTestSupport.h"

namespace vistrel {
namespace {

// Loads images, applies DICOM presentation states to them and checks the window, zoom, pan, pixel
// spacing and drawn objects that result. The fixture class installs a question hook that records
// each text and returns a preset answer, so a test can tell whether the user would have been asked
// and what follows from Yes or No. Most tests call ApplyPresentationState themselves; the embedded
// one relies on loading to do it. The image and state files come from one script-made folder,
// whose path is empty when the script failed.
const std::string& Fixtures() { return test::OracleFolder("presentation_state_oracle.py"); }

// The question answers as told.
class PresentationStateTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an empty
    // folder path.
    void SetUp() override {
        ASSERT_FALSE(Fixtures().empty());
        // The hook captures this fixture object, so it must not outlive the test; TearDown resets
        // it.
        PresentationStateHooks().Ask = [this](const std::string& text) {
            questions.push_back(text);
            return answer;
        };
    }
    void TearDown() override { PresentationStateHooks() = {}; }

    // A failed load is reported with the file name but does not stop the test; the caller still
    // gets a dataset, and owns it.
    static std::unique_ptr<TDicomDataset> Read(const std::string& name) {
        auto dataset = std::make_unique<TDicomDataset>();
        EXPECT_TRUE(dataset->LoadFromFile(Fixtures() + "/" + name)) << name;
        return dataset;
    }
    static TDicomDrawObjects& Objects(TDicomImage& image) { return *image.DrawObjects; }

    std::vector<std::string> questions;
    bool answer = false;
};

// Compared character for character with the recorded question, so it must stay identical to the
// library's text, spelling included.
const char* const Question = "The PresentationSate is not for this image.Apply it anyway?";

// Oracle: the windows, ratios and corners written into the fixtures (ps.dcm by
// dcmpsmk +Vw, validated by dcmpschk; the others pydicom edits of it). The image's own
// window is 100/1000.
TEST_F(PresentationStateTest, StatesApplyTheirViews) {
    struct Case {
        const char* file;
        bool answer;
        int centre, width;
        double zoom, panX, panY;
        // How often the question is expected, and how many objects remain if the state is not
        // refused; a refused row's object count is not used.
        int questions, objects;
    };
    // The ps_other.dcm pair differs only in the answer: No keeps 100/1000 and zoom 1, Yes gives
    // 40/400, zoom 2.5 and four objects. ps_bare.dcm keeps the image's window yet still clears the
    // ruler, and ps_garbage.dcm expects centre 0 beside a valid width.
    const Case cases[] = {
        {"ps.dcm", false, 40, 400, 1.0, 0, 0, 0, 0},
        {"ps_zoom.dcm", false, 40, 400, 2.5, -10, -20, 0, 0},
        {"ps_zoom0.dcm", false, 40, 400, 1.0, 0, 0, 0, 0},
        {"ps_zoom200.dcm", false, 40, 400, 1.0, 0, 0, 0, 0},
        {"ps_other.dcm", false, 100, 1000, 1.0, 0, 0, 1, 0},
        {"ps_other.dcm", true, 40, 400, 2.5, -10, -20, 1, 4},
        {"ps_bare.dcm", false, 100, 1000, 1.0, 0, 0, 0, 0},
        {"ps_garbage.dcm", false, 0, 400, 1.0, 0, 0, 0, 0},
        {"ps_graphics.dcm", false, 40, 400, 1.0, 0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.answer ? " Yes" : " No"));
        // Loaded anew for each row, so that no view or object carries over from the previous
        // state.
        test::TLoadedImage l = test::LoadImage(Fixtures() + "/image.dcm");
        ASSERT_NE(l.Image, nullptr);
        TDicomImage& image = *l.Image;
        // The rows that expect an unchanged window depend on this starting value.
        ASSERT_EQ(image.WindowCenter, 100);
        Objects(image).AddNew(dkRuler);  // a state that gets as far as its graphics replaces it
        std::unique_ptr<TDicomDataset> state = Read(c.file);
        questions.clear();
        answer = c.answer;
        ApplyPresentationState(image, *state);
        // Holds for the refused row too: the image refers to the state even when its view was not
        // applied.
        EXPECT_EQ(image.PresentationState, state.get());
        EXPECT_EQ(image.WindowCenter, c.centre);
        EXPECT_EQ(image.WindowWidth, c.width);
        EXPECT_DOUBLE_EQ(image.Zoom, c.zoom);
        EXPECT_DOUBLE_EQ(image.PanX, c.panX);
        EXPECT_DOUBLE_EQ(image.PanY, c.panY);
        EXPECT_EQ(int(questions.size()), c.questions);
        if (!questions.empty()) {
            EXPECT_EQ(questions[0], Question);
        }
        // After a refusal the ruler added above is the one object left.
        const bool refused = c.questions > 0 && !c.answer;
        EXPECT_EQ(Objects(image).GetCount(), refused ? 1 : c.objects);
    }
}

// Oracle: the points written by pydicom; DISPLAY units are fractions of the 128 x 128
// image.
TEST_F(PresentationStateTest, GraphicAnnotationsBecomeObjects) {
    test::TLoadedImage l = test::LoadImage(Fixtures() + "/image.dcm");
    ASSERT_NE(l.Image, nullptr);
    std::unique_ptr<TDicomDataset> state = Read("ps_graphics.dcm");
    ApplyPresentationState(*l.Image, *state);
    TDicomDrawObjects& objects = Objects(*l.Image);
    struct Expected {
        TDrawObjectKind kind;
        std::vector<float> points;
        const char* text;
    };
    // The last two entries come from fractions: 0.25 x 128 = 32 and 0.5 x 128 = 64 open the second
    // polyline.
    const Expected expected[] = {
        {dkText, {10, 12, 60, 30}, "Lesion"},
        {dkPolyline, {5, 6, 40, 6, 40, 50}, ""},
        {dkPolyline, {32, 64, 96, 16}, ""},
        {dkText, {64, 32, 96, 64}, "Scaled"},
    };
    // Fatal, because the loop below indexes four objects.
    ASSERT_EQ(objects.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TDicomDrawObject& o = *objects.GetItem(i);
        EXPECT_EQ(o.Kind, expected[i].kind);
        EXPECT_EQ(o.UserText, expected[i].text);
        std::vector<float> points;
        for (int p = 0; p < o.GetPointCount(); ++p) {
            points.push_back(o.GetX(p));
            points.push_back(o.GetY(p));
        }
        EXPECT_EQ(points, expected[i].points);
    }
    // the state's own values are left as they were
    TDicomAttributes* item = state->Attributes->Find(0x0070, 0x0001)->GetItem(2);
    // Still 0.25, not 32: scaling in place would multiply the value again on the next application.
    EXPECT_FLOAT_EQ(float(item->Find(0x0070, 0x0009)->GetItem(0)->Find(0x0070, 0x0022)->GetAsFloat(0)), 0.25f);
}

TEST_F(PresentationStateTest, SpacingIsCopiedOnlyWhenGiven) {
    test::TLoadedImage l = test::LoadImage(Fixtures() + "/image.dcm");
    ASSERT_NE(l.Image, nullptr);
    ApplyPresentationState(*l.Image, *Read("ps_spacing.dcm"));
    // Pixel Spacing lists the row spacing first, hence Y before X. The image holds a tenth of the
    // millimetre value: 0.5 becomes 0.05.
    EXPECT_DOUBLE_EQ(l.Image->PixelSpacingY, 0.05);
    EXPECT_DOUBLE_EQ(l.Image->PixelSpacingX, 0.025);
    EXPECT_DOUBLE_EQ(l.Image->CoordZoom->PixelSpacing, 0.025);
    EXPECT_EQ(l.Dataset->Attributes->GetString(0x0028, 0x0030), "0.500000\\0.250000");

    // no empty Pixel Spacing is added to an image that has none
    test::TLoadedImage bare = test::LoadImage(Fixtures() + "/image.dcm");
    // Removed after loading, so an element found at the end could only have been added by applying
    // the state.
    bare.Dataset->Attributes->Delete(0x0028, 0x0030);
    ApplyPresentationState(*bare.Image, *Read("ps.dcm"));
    EXPECT_EQ(bare.Dataset->Attributes->Find(0x0028, 0x0030), nullptr);
}

TEST_F(PresentationStateTest, ErrorsRaiseTheirTexts) {
    test::TLoadedImage l = test::LoadImage(Fixtures() + "/image.dcm");
    ASSERT_NE(l.Image, nullptr);
    std::unique_ptr<TDicomDataset> state = Read("ps_ct.dcm");
    try {
        ApplyPresentationState(*l.Image, *state);
        ADD_FAILURE() << "no exception";
    } catch (const EPresentationStateError& e) {
        EXPECT_EQ(e.Message, "The dataset assigned PresentationSate is not Presentation Sate data");
    }
    // The state is assigned before its type is rejected, while the window stays untouched.
    EXPECT_EQ(l.Image->PresentationState, state.get());
    EXPECT_EQ(l.Image->WindowCenter, 100);

    TDicomAttributes* own = l.Image->Attributes;
    // An image without attributes raises its own error; the saved pointer is put back afterwards.
    l.Image->Attributes = nullptr;
    try {
        ApplyPresentationState(*l.Image, *Read("ps.dcm"));
        ADD_FAILURE() << "no exception";
    } catch (const EPresentationStateError& e) {
        EXPECT_EQ(e.Message, "No Image display now");
    }
    l.Image->Attributes = own;
}

// Off the thread that started the library the question is not put: the answer is No.
TEST_F(PresentationStateTest, QuestionOffTheMainThreadAnswersNo) {
    test::TLoadedImage l = test::LoadImage(Fixtures() + "/image.dcm");
    ASSERT_NE(l.Image, nullptr);
    std::unique_ptr<TDicomDataset> state = Read("ps_other.dcm");
    // Yes would move the centre to 40, so a centre of 100 shows that this answer was never used.
    answer = true;
    std::thread worker([&] { ApplyPresentationState(*l.Image, *state); });
    // Joined before the checks, as the worker writes to the same image they read.
    worker.join();
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(l.Image->WindowCenter, 100);
    PresentationStateHooks().Ask = nullptr;  // no handler: No
    ApplyPresentationState(*l.Image, *state);
    EXPECT_EQ(l.Image->WindowCenter, 100);
}

// The embedded form keeps the server's corner order: value 0 to PanY, value 1 to PanX.
TEST_F(PresentationStateTest, EmbeddedStateIsAppliedWhenTheImageIsMade) {
    test::TLoadedImage l = test::LoadImage(Fixtures() + "/embedded.dcm");
    ASSERT_NE(l.Image, nullptr);
    TDicomImage& image = *l.Image;
    EXPECT_EQ(image.WindowCenter, 55);
    EXPECT_EQ(image.WindowWidth, 555);
    EXPECT_DOUBLE_EQ(image.Zoom, 1.5);
    EXPECT_DOUBLE_EQ(image.PanY, 7);
    EXPECT_DOUBLE_EQ(image.PanX, 9);
    ASSERT_NE(image.EmbeddedPresentationState, nullptr);
    EXPECT_EQ(image.PresentationState, image.EmbeddedPresentationState.get());
    // The state works on the sequence item itself, not on a copy.
    EXPECT_EQ(image.PresentationState->Attributes.get(),
              l.Dataset->Attributes->Find(0x2813, 0x2000)->GetItem(0));
    l.Dataset.reset();  // the view leaves the item to its sequence

    try {
        // The state is applied during loading, so the error comes out of LoadImage.
        test::LoadImage(Fixtures() + "/embedded_ct.dcm");
        ADD_FAILURE() << "no exception";
    } catch (const EPresentationStateError& e) {
        EXPECT_EQ(e.Message, "The dataset assigned PresentationSate is not Presentation Sate data");
    }
    test::TLoadedImage plain = test::LoadImage(Fixtures() + "/image.dcm");
    ASSERT_NE(plain.Image, nullptr);
    EXPECT_EQ(plain.Image->PresentationState, nullptr);
}

} // namespace
} // namespace vistrel
