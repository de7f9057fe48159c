// The pane's double-click on a calibration line.
#include <gtest/gtest.h>

#include <clocale>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomInputQuery.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Drives double clicks on a DICOM view through scripted dialogs, an input box handler and direct
// mouse calls, then checks what they leave in the image, the dataset and the draw objects. SetUp
// loads a CT file and leaves one calibration line selected, so a bare DblClick has something to
// act on. A dialog answer has to be installed before the click, because the click runs it and
// returns only once it is answered. Number formats, the C locale and the input box handler are
// shared by the whole process, so whoever changes one puts it back.
class PaneCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        // Saved before the separators change, so TearDown can restore them for later tests.
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        pane = std::make_unique<TDicomView>();
        list = std::make_unique<TDicomDatasets>();
        list->AddFromFile("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");
        pane->SetBounds(0, 0, 200, 200);
        pane->SetDicomDatasets(list.get());
        pane->SetDatasetIndex(0);
        TDicomDrawObjects& objects = *pane->Image()->DrawObjects;
        line = objects.AddNew(dkCalibration);
        line->AddPoint(10, 20);
        // The length comes from a 60 by 80 offset: sqrt(3600 + 6400) = 100.
        line->AddPoint(70, 100);  // 100 pixels
        objects.SetSelected(line);
        pane->OnAfterObjectSize = [this](TObject*, TDicomDrawObject*) { ++sized; };
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    std::unique_ptr<TDicomDatasets> list;
    // Declared after list so that it is destroyed first; the view is given only a raw pointer to
    // the datasets.
    std::unique_ptr<TDicomView> pane;
    // Not owned here: the image's draw objects create it, and it is valid only while they keep it.
    TDicomDrawObject* line = nullptr;
    int sized = 0;
};

// Oracle: the documented case, 2 cm over 100 pixels is 0.02 cm (0.2 mm) per pixel.
TEST_F(PaneCalibrationTest, TwoCentimetresOverAHundredPixels) {
    std::string shown;
    // Runs inside DblClick, so the locals captured by reference are still alive.
    ui.DialogScripts["TCalibrateForm"] = [&](TUiDialog& d) {
        auto& form = static_cast<TCalibrateForm&>(d);
        // Read before anything is chosen, so this is the measured length as the dialog first
        // presents it, with the decimal comma from SetUp.
        shown = form.Edit2.Text;
        form.RadioGroup1ItemIndex = 2;
        form.btnOkClick();
        return form.ModalResult;
    };
    pane->DblClick();
    EXPECT_EQ(shown, "100,00");
    // The image holds centimetres per pixel while (0028,0030) holds millimetres, hence 0.02 here
    // and 0.2 below.
    EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingX, 0.02);
    EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingY, 0.02);
    // written with '.' whatever the settings
    const std::string text = pane->GetAttributes()->GetString(0x0028, 0x0030);
    const size_t bar = text.find('\\');
    ASSERT_NE(bar, std::string::npos) << text;
    // Starting from zero makes a failed parse show up, since from_chars leaves its target
    // untouched on error. It also ignores the locale and accepts only a point.
    double a = 0, b = 0;
    std::from_chars(text.data(), text.data() + bar, a);
    std::from_chars(text.data() + bar + 1, text.data() + text.size(), b);
    EXPECT_DOUBLE_EQ(a, 0.2) << text;
    EXPECT_DOUBLE_EQ(b, 0.2) << text;
    EXPECT_EQ(sized, 1);
}

// Under the Portuguese locale (decimal comma in C's number formats) the custom length is
// read with the viewer's "," and (0028,0030) is written with "." in millimetres.
// Oracles: the documented DS form (fixed, 6 decimals), pydicom's and dcmdump's reading of the
// saved file.
TEST_F(PaneCalibrationTest, SavedSpacingUnderThePortugueseLocale) {
    // Copied into a string because a later setlocale call may overwrite the buffer it returns.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8")) GTEST_SKIP() << "no pt_BR.UTF-8 locale";
    // A destructor restores the locale even when a failing ASSERT leaves the test early.
    struct Restore {
        std::string locale;
        ~Restore() { std::setlocale(LC_ALL, locale.c_str()); }
    } restore{previous};
    struct Case {
        int item;
        const char* custom;  // typed into Edit1 for "Customizar"
        double cmPerPixel;
        const char* text;  // (0028,0030) as written
        const char* mm;    // the two values as pydicom reads them
    } cases[] = {
        {2, "", 0.02, "0.200000\\0.200000", "0.2 0.2"},
        {5, "2,5", 0.025, "0.250000\\0.250000", "0.25 0.25"},
    };
    test::TTempDir dir;
    // Both cases recalibrate the same selected line, so the second must replace the spacing left
    // by the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ui.DialogScripts["TCalibrateForm"] = [&](TUiDialog& d) {
            auto& form = static_cast<TCalibrateForm&>(d);
            form.RadioGroup1ItemIndex = c.item;
            form.RadioGroup1Click();
            if (*c.custom) {
                form.Edit1.Text = c.custom;
                // Setting Text from code moves no focus, so the exit event is raised by hand
                // before OK.
                form.Edit1.DoExit();
            }
            form.btnOkClick();
            return form.ModalResult;
        };
        pane->DblClick();
        EXPECT_DOUBLE_EQ(pane->Image()->PixelSpacingX, c.cmPerPixel);
        EXPECT_EQ(pane->GetAttributes()->GetString(0x0028, 0x0030), c.text);
        const std::string file = dir.File("saved.dcm"), out = dir.File("out.txt");
        list->GetItem(0)->SaveToFile(file, true, 8194);
        // get_item comes first to see the stored bytes before pydicom converts them to numbers.
        // rstrip drops the pad: the 17 characters of 0.200000\0.200000 are stored with a trailing
        // space to reach an even length.
        ASSERT_EQ(test::Run(test::Python() + " -c \"import pydicom,sys; ds=pydicom.dcmread(sys.argv[1]); "
                                             "print(ds.get_item((0x28,0x30)).value.decode().rstrip(), "
                                             "*[float(v) for v in ds.PixelSpacing])\" " +
                            file + " > " + out),
                  0);
        EXPECT_EQ(test::ReadText(out), std::string(c.text) + " " + c.mm + "\n");
        ASSERT_EQ(test::Run("dcmdump +P 0028,0030 " + file + " > " + out), 0);
        const std::string dump = test::ReadText(out);
        EXPECT_NE(dump.find(std::string("DS [") + c.text + "]"), std::string::npos) << dump;
    }
}

TEST_F(PaneCalibrationTest, CancelChangesNothing) {
    const double before = pane->Image()->PixelSpacingX;
    const std::string spacing = pane->GetAttributes()->GetString(0x0028, 0x0030);
    pane->DblClick();  // the scripted double answers Cancel
    // Exact equality is intended, as a cancelled dialog must not even rewrite the value with a
    // rounded one.
    EXPECT_EQ(pane->Image()->PixelSpacingX, before);
    EXPECT_EQ(pane->GetAttributes()->GetString(0x0028, 0x0030), spacing);
    EXPECT_EQ(sized, 0);
}

// Arrows and texts take their text from the input box; 64 KB answers are kept whole.
TEST_F(PaneCalibrationTest, ArrowAndTextThroughTheInputBox) {
    // A copy of the current handler, since the accessor returns a reference to the shared one that
    // is assigned below.
    const TDicomInputBoxHandler previous = DicomInputBoxHandler();
    for (TDrawObjectKind kind : {dkArrow, dkText}) {
        TDicomDrawObject* o = pane->Image()->DrawObjects->AddNew(kind);
        o->AddPoint(5, 5);
        o->AddPoint(50, 50);
        o->UserText = "old";
        // Moves the selection off the calibration line, so the double click reaches this object.
        pane->Image()->DrawObjects->SetSelected(o);
        // 65536 is one more than a 16-bit length can hold, so a truncated count would show in the
        // comparison below.
        const std::string answer(65536, 'x');
        // Captures this pass's answer by reference, so it must be replaced before anything asks
        // again after the pass ends.
        DicomInputBoxHandler() = [&](const std::string& c, const std::string& p, const std::string& d) {
            EXPECT_EQ(c, "Input");
            EXPECT_EQ(p, "Text");
            EXPECT_EQ(d, "old");
            return answer;
        };
        int clicks = 0;
        pane->OnDblClick = [&](TObject*) { ++clicks; };
        pane->DblClick();
        EXPECT_EQ(o->UserText, answer);
        // The view's own handling of the click must not swallow the user's event.
        EXPECT_EQ(clicks, 1);
        // Nothing is asserted here; painting just has to cope with the very long text.
        pane->PaintWindow();
    }
    DicomInputBoxHandler() = previous;
}

// A double click with the text tool, as the widget delivers it (press, release, double
// click, press, release on one point), makes one finished text of the least box size that
// asks for its text once, with the list's "Texto" question.
TEST_F(PaneCalibrationTest, DoubleClickWithTheTextToolMakesOneFinishedText) {
    const TDicomInputBoxHandler previous = DicomInputBoxHandler();
    std::vector<std::string> asked;
    DicomInputBoxHandler() = [&](const std::string& c, const std::string&, const std::string&) {
        asked.push_back(c);
        return std::string("Nota");
    };
    TDicomDrawObjects& objects = *pane->Image()->DrawObjects;
    // The calibration line is already in the list, so the old count is also the index of the new
    // object.
    const int before = objects.GetCount();
    pane->SetDrawKind(dkText);
    pane->MouseDown(mbLeft, 0, 100, 100);
    pane->MouseUp(mbLeft, 0, 100, 100);
    pane->DblClick();
    pane->MouseDown(mbLeft, ssDouble, 100, 100);
    pane->MouseUp(mbLeft, 0, 100, 100);
    // Restored ahead of the ASSERT, which would otherwise return with a handler that refers to
    // dead locals.
    DicomInputBoxHandler() = previous;
    ASSERT_EQ(objects.GetCount(), before + 1);
    TDicomDrawObject* text = objects.GetItem(before);
    EXPECT_FALSE(objects.IsCreating());
    // Comparing the whole list checks the number of questions as well as the caption.
    EXPECT_EQ(asked, std::vector<std::string>{"Texto"});
    EXPECT_EQ(text->UserText, "Nota");
    // Every press and release is at 100,100, so the pointer alone would span no width; the size
    // has to come from the minimum. One pixel of slack is allowed.
    EXPECT_GE(text->GetScreenX(1) - text->GetScreenX(0), TDicomDrawObject::MinTextBox - 1);
    EXPECT_GE(text->GetScreenY(1) - text->GetScreenY(0), TDicomDrawObject::MinTextBox - 1);
}

} // namespace
} // namespace vistrel
