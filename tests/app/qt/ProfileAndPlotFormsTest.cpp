// The line-profile and 3D-plot windows over pydicom's CT_small: what they plot, their
// captions, their failures shown once, closing, and their Qt windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Fennor3DPlotWindow.h"
#include "app/QzLineProfileWindow.h"
#include "app/ViewerPaneWindows.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Feeds the line-profile and 3D-plot forms with one CT image and compares their contents with
// numbers that a Python script reads from the same file. CtSmall loads the image once and keeps
// owning it; the tests borrow its attributes. A form gets its attributes and coordinates first,
// and FormShow then sets the caption and fills the series or the graph. Some tests call FormShow
// directly, others open the form through scripted or Qt services. ResetLayoutToolsHook is shared
// by all forms, so a test that sets it clears it before it ends.
TDicomAttributes* CtSmall() {
    static std::unique_ptr<TDicomDataset> dataset;
    if (!dataset) {
        RegisterDicomImageMaker();
        dataset = std::make_unique<TDicomDataset>();
        if (!dataset->LoadFromFile(test::PydicomTestFiles() + "CT_small.dcm")) return nullptr;
    }
    return dataset->Attributes.get();
}

// Lines of profile_oracle.py's output for its arguments.
std::vector<std::vector<int>> Oracle(const std::string& args) {
    test::TempFolder dir;
    const std::string out = dir / "oracle.txt";
    const std::string cmd =
        test::PythonCommand() + " " + test::SourcePath("tests/app/profile_oracle.py") + " " + args + " > " + out;
    // A failing script gives no rows, so the callers' size checks stop the test before anything is
    // indexed.
    if (test::RunCommand(cmd).ExitCode != 0) return {};
    std::vector<std::vector<int>> rows;
    std::istringstream in(test::ReadText(out));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        // A row is added before its words are read, so row numbers follow line numbers even for a
        // line without numbers.
        rows.emplace_back();
        for (int v; words >> v;) rows.back().push_back(v);
    }
    return rows;
}

// Oracle: profile_oracle.py walks the profile rule over pydicom's pixel_array with numpy.
TEST(LineProfileFormTest, PlotsTheProfileOfTheLine) {
    ASSERT_NE(CtSmall(), nullptr);
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {{10, 10, 13, 14}, {0, 0, 127, 127}, {100, 5, 3, 60}, {64, 0, 64, 127},
                 {5, 70, 120, 70}, {10, 10, 10, 11}, {127, 127, 0, 1}};
    std::string args;
    // All lines go to the script in a single call, and it answers with one row per line in the
    // same order.
    for (const Case& c : cases) args += Format(" %d %d %d %d", {c.x1, c.y1, c.x2, c.y2});
    const auto expected = Oracle(args);
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k);
        TLineProfileForm form;
        EXPECT_EQ(form.Caption, "");
        form.Attributes = CtSmall();
        form.X1 = c.x1;
        form.Y1 = c.y1;
        form.X2 = c.x2;
        form.Y2 = c.y2;
        form.FormShow();
        EXPECT_EQ(form.Caption, Format("(%d,%d)--(%d,%d)", {c.x1, c.y1, c.x2, c.y2}));
        const auto& points = form.sp_XYLine1.Points();
        // The first number of a row is the count of points, and the values follow it. Point i is
        // therefore compared with entry i + 1.
        ASSERT_EQ(int(points.size()), expected[k][0]);
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].X, double(i));
            EXPECT_EQ(points[i].Y, expected[k][i + 1]) << "point " << i;
        }
        // The form has three series but fills only the first, and only that one belongs to the
        // plot.
        EXPECT_EQ(form.sp_XYLine2.Count() + form.sp_XYLine3.Count(), 0);
        EXPECT_EQ(form.sp_XYPlot1.SeriesCount(), 1);
    }
    // The documented case by itself: length 5, five points.
    EXPECT_EQ(expected[0][0], 5);
}

TEST(LineProfileFormTest, PlotsNothingForOnePointOrNoImage) {
    struct Case {
        TDicomAttributes* attributes;
        int x1, y1, x2, y2;
    } cases[] = {{CtSmall(), 20, 30, 20, 30}, {nullptr, 10, 10, 13, 14}};
    for (const Case& c : cases) {
        TLineProfileForm form;
        form.Attributes = c.attributes;
        form.X1 = c.x1;
        form.Y1 = c.y1;
        form.X2 = c.x2;
        form.Y2 = c.y2;
        // With equal end points, or with null attributes, FormShow returns without an error and
        // leaves both the caption and the series empty.
        form.FormShow();
        EXPECT_EQ(form.Caption, "");
        EXPECT_EQ(form.sp_XYLine1.Count(), 0);
    }
}

TEST(LineProfileFormTest, OpensThroughTheUiServices) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    ui.DialogScripts["LineProfileForm"] = [](TUiDialog& dialog) {
        // No real window is shown here, so the script does the show step itself; the caption and
        // points checked below come from this call.
        static_cast<TLineProfileForm&>(dialog).FormShow();
        return int(mrOk);
    };
    TLineProfileForm form;
    EXPECT_EQ(ShowLineProfileForm(form, CtSmall(), 10, 10, 13, 14), mrOk);
    EXPECT_EQ(ui.Count(TUiCallKind::ShowModal), 1);
    EXPECT_EQ(form.Caption, "(10,10)--(13,14)");
    EXPECT_EQ(form.sp_XYLine1.Count(), 5);
}

// Closing either window resets the layout's tools through the hook; with no study window
// the hook does nothing, and a failing hook does not escape the destructor.
TEST(ProfileAndPlotFormsTest, ClosingResetsTheLayoutTools) {
    int resets = 0;
    ResetLayoutToolsHook() = [&] { ++resets; };
    { TLineProfileForm form; }
    { TPlot3DForm form; }
    // Each form was destroyed at the end of its own block, so one reset per form has already
    // happened.
    EXPECT_EQ(resets, 2);
    // An exception that leaves a destructor normally ends the whole program, so the form has to
    // stop it inside.
    ResetLayoutToolsHook() = [] { throw Exception("Nenhuma imagem aberta."); };
    EXPECT_NO_THROW({ TLineProfileForm form; });
    EXPECT_NO_THROW({ TPlot3DForm form; });
    // Drops the last hook and covers the remaining case: a form destroyed while no hook is set.
    ResetLayoutToolsHook() = nullptr;
    EXPECT_NO_THROW({ TPlot3DForm form; });
}

TEST(Plot3DFormTest, SetsUpItsGraph) {
    TPlot3DForm form;
    const TGraph3D& g = form.Graph3D1;
    EXPECT_EQ(g.Width(), 825);
    EXPECT_EQ(g.Height(), 616);
    EXPECT_EQ(g.DataColor(), clBlack32);
    EXPECT_FALSE(g.UseColors());
    EXPECT_EQ(g.AxesColor(), clBlue32);
    EXPECT_TRUE(g.DrawAxes());
    EXPECT_EQ(g.LabelX() + "|" + g.LabelY() + "|" + g.LabelZ(), "X|Y|Val");
    EXPECT_EQ(g.Theta(), 60);
    EXPECT_EQ(g.Phi(), 330);
    EXPECT_FLOAT_EQ(g.ZoomX(), 0.55f);
    EXPECT_FLOAT_EQ(g.ZoomY(), 0.55f);
    EXPECT_EQ(g.MouseControl(), mcRotate);
    EXPECT_EQ(g.ViewPercentage(), 100);
    // With no lines in the graph both ends of the range are -1; after five lines are added,
    // LastLine is 4.
    EXPECT_EQ(g.FirstLine(), -1);
    EXPECT_EQ(g.LastLine(), -1);
    EXPECT_EQ(g.ScrollSpeed, 0);
    EXPECT_TRUE(g.IncrementalScroll);
    EXPECT_TRUE(g.DrawHiddenLines());
}

// Oracle: profile_oracle.py rect prints the modality values of the rectangle from
// pydicom's pixel_array.
TEST(Plot3DFormTest, FillsALinePerRowOfTheRectangle) {
    const auto expected = Oracle("rect 10 20 30 25");
    // Right and Bottom are exclusive: rows 20 to 24 make five lines, and columns 10 to 29 make
    // twenty values.
    ASSERT_EQ(expected.size(), 5u);
    TPlot3DForm form;
    form.Attributes = CtSmall();
    form.Left = 10;
    form.Top = 20;
    form.Right = 30;
    form.Bottom = 25;
    form.FormShow();
    EXPECT_EQ(form.Caption, "3D gray image(10,20)--(30,25)");
    const TGraph3D& g = form.Graph3D1;
    ASSERT_EQ(g.LineCount(), 5);
    for (int r = 0; r < 5; ++r) {
        const TGraphLine& line = g.Line(r);
        // Lines are placed relative to the rectangle, so they start at 0 and not at column 10, and
        // Y is the row's index within it.
        EXPECT_EQ(line.StartPoint.X, 0);
        EXPECT_EQ(line.StartPoint.Y, r);
        // The end point is the width, 20, although the last value has index 19.
        EXPECT_EQ(line.EndPoint.X, 20);
        EXPECT_EQ(line.EndPoint.Y, r);
        ASSERT_EQ(line.Count(), 20);
        for (int i = 0; i < 20; ++i) EXPECT_EQ(line.Value(i), expected[size_t(r)][size_t(i)]) << r << "," << i;
    }
    // Each surface piece lies between two neighbouring rows and two neighbouring columns, so 5 x
    // 20 values give 4 x 19 = 76 pieces.
    EXPECT_EQ(g.Trapezes().size(), 4u * 19u);
    EXPECT_EQ(g.LastLine(), 4);
}

// The window shows its show step's failure once (the error boundary, as its Qt window
// runs it); paints after it raise nothing.
TEST(Plot3DFormTest, FailuresShowOnceAndLaterPaintsAreQuiet) {
    // The widths behind these cases: 11 - 10 is one value and 10 - 10 none, both too few for a
    // line; 2000 x 2000 is 4000000 values, above the limit; INT_MAX - INT_MIN is 4294967295, more
    // than an int can hold. The last rectangle is 16 x 16 and so gives 15 x 15 pieces.
    struct Case {
        int left, top, right, bottom;
        const char* error;  // nullptr: none
        size_t trapezes;
    } cases[] = {
        {500, 500, 520, 510, "Graph3D.BuildTrapezes: Bad values: no range", 0},  // outside the image
        {10, 10, 11, 20, "Cannot create a TGraphLine with 1 value(s)", 0},
        {10, 10, 10, 20, "Cannot create a TGraphLine with 0 value(s)", 0},
        {0, 0, 2000, 2000, "Graph3D: too many values: 2000 lines of 2000 (at most 1048576)", 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX,
         "Graph3D: too many values: 4294967295 lines of 4294967295 (at most 1048576)", 0},
        {10, 10, 30, 11, nullptr, 0},  // a single row: no surface
        {10, 20, 30, 20, nullptr, 0},  // no rows
        {120, 120, 136, 136, nullptr, 15 * 15},  // partly outside: zeros beyond the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%d %d %d %d", {c.left, c.top, c.right, c.bottom}));
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        TPlot3DForm form;
        form.Attributes = CtSmall();
        form.Left = c.left;
        form.Top = c.top;
        form.Right = c.right;
        form.Bottom = c.bottom;
        // The result is not checked, because some cases are meant to fail here; the message is
        // picked up from the scripted services afterwards.
        Guarded([&] { form.FormShow(); });
        for (int i = 0; i < 3; ++i) {
            // Asks for a fresh drawing each time, so the paints after a failed show step meet the
            // incomplete graph again.
            form.Graph3D1.Invalidate();
            EXPECT_TRUE(Guarded([&] { form.Graph3D1.PaintWindow(); }));
        }
        const auto errors = ui.ErrorMessages();
        if (c.error) {
            // Exactly one message after the show step and three paints: the paints have added
            // none.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
        } else {
            EXPECT_TRUE(errors.empty());
        }
        EXPECT_EQ(form.Graph3D1.Trapezes().size(), c.trapezes);
    }
}

// The pane's factory opens each window modally through the UI services and frees it when
// it closes (the reset hook runs from the form's destruction).
TEST(ProfileAndPlotFormsTest, PaneFactoryOpensAndFreesTheWindows) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    std::vector<std::string> captions;
    int resets = 0;
    ResetLayoutToolsHook() = [&] { ++resets; };
    ui.DialogScripts["LineProfileForm"] = [&](TUiDialog& dialog) {
        auto& form = static_cast<TLineProfileForm&>(dialog);
        form.FormShow();
        // The text is copied out while the form is alive, because the factory frees it before
        // returning to the test.
        captions.push_back(form.Caption + " " + std::to_string(form.sp_XYLine1.Count()));
        return int(mrOk);
    };
    ui.DialogScripts["Plot3DForm"] = [&](TUiDialog& dialog) {
        auto& form = static_cast<TPlot3DForm&>(dialog);
        form.FormShow();
        captions.push_back(form.Caption + " " + std::to_string(form.Graph3D1.LineCount()));
        return int(mrOk);
    };
    TViewerPaneWindows factory;
    TObject pane;
    factory.ShowLineProfile(pane, *CtSmall(), {10, 10}, {13, 14});
    // Checked between the two calls, so the first form must be gone by the time ShowLineProfile
    // returns and not merely by the end of the test.
    EXPECT_EQ(resets, 1);
    factory.ShowSurfacePlot(pane, *CtSmall(), {10, 20, 30, 25});
    EXPECT_EQ(resets, 2);
    // The hook refers to the local counter, so it must not outlive this test.
    ResetLayoutToolsHook() = nullptr;
    EXPECT_EQ(captions, (std::vector<std::string>{"(10,10)--(13,14) 5", "3D gray image(10,20)--(30,25) 5"}));
    EXPECT_EQ(ui.Count(TUiCallKind::ShowModal), 2);
}

// The Qt windows: shown modally through the Qt services with their titles, closed by
// the user.
TEST(ProfileAndPlotFormsTest, QtWindowsShowTheirTitles) {
    TQtUiServices qtUi;
    TUiServicesScope scope(qtUi);
    struct Seen {
        QString title;
        QSize size;
        bool painted = false;
    };
    auto closeWhenShown = [](Seen& seen) {
        // The timer is started before the modal call, which blocks until the window closes, and it
        // fires inside that window's event loop. It writes through a reference, so the Seen object
        // must outlive it.
        QTimer::singleShot(50, [&seen] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w) return;
            seen.title = w->windowTitle();
            seen.size = w->size();
            // grab() renders the window into a pixmap, so the paint code runs even though nobody
            // looks at the screen.
            seen.painted = !w->grab().isNull();
            w->close();
        });
    };
    Seen profile, plot;
    auto profileForm = NewLineProfileForm();
    closeWhenShown(profile);
    // The window is closed and not accepted, so the modal result is mrCancel.
    EXPECT_EQ(ShowLineProfileForm(*profileForm, CtSmall(), 10, 10, 13, 14), mrCancel);
    EXPECT_EQ(profile.title.toStdString(), "(10,10)--(13,14)");
    EXPECT_EQ(profile.size, QSize(602, 406));
    EXPECT_TRUE(profile.painted);

    auto plotForm = NewPlot3DForm();
    closeWhenShown(plot);
    EXPECT_EQ(ShowPlot3DForm(*plotForm, CtSmall(), 10, 20, 30, 25), mrCancel);
    EXPECT_EQ(plot.title.toStdString(), "3D gray image(10,20)--(30,25)");
    EXPECT_EQ(plot.size, QSize(825, 616));
    EXPECT_TRUE(plot.painted);
    // The test owns the form, so its graph can still be read after the window has closed.
    EXPECT_EQ(plotForm->Graph3D1.LineCount(), 5);
}

} // namespace
} // namespace vistrel
