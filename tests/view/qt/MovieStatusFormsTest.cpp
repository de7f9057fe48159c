// The two "Status" windows of the movie exports on the offscreen platform: texts and
// defaults, "Create" writing the AVI (read back by ffprobe) with the scripted services
// answering the overwrite question, "View" asking for a file URL, the MPEG window's
// Cancel read between frames, and both windows run by the Qt services. With
// VISTREL_SCREENSHOTS set to a folder, the windows are also saved there as pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/qt/QtConvert2MpegStatusForm.h"
#include "dicom/view/qt/QtDicom2AVIStatusForm.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/support/MovieOracle.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Pairs a plain core object with the Qt form built on it: a test fills the core, constructs the
// form, then reads back the widgets, the core and the recorded service calls. RunWindow feeds one
// step at a time into the modal loop, so each step finds the window already running. The
// MovieStatusForms fixture puts scripted services in place, so message boxes and URL requests
// become records instead of waiting for a user. Source images come from a Python script, and
// finished movies are judged by an outside probe rather than by the code that wrote them.
std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// Has the Python script write a DICOM file and then loads it. Null stands for a failed script as
// well as a failed load, so callers assert on the result first. The numbers go frames, columns,
// rows: 10, 500, 300 is ten frames, 500 wide and 300 high.
std::unique_ptr<TDicomDataset> MakeImage(const std::string& path, int frames, int columns, int rows) {
    if (RunPython(SourcePath("tests/pictures/avi_oracle.py"),
                  {"image", path, std::to_string(frames), std::to_string(columns), std::to_string(rows)})
            .ExitCode != 0)
        return nullptr;
    RegisterDicomImageMaker();
    auto dataset = std::make_unique<TDicomDataset>();
    if (!dataset->LoadFromFile(path)) return nullptr;
    return dataset;
}

// Runs steps one after another once the window's loop runs, then closes it if a step
// left it open.
template <typename Window>
int RunWindow(Window& window, std::vector<std::function<void()>> steps) {
    // Steps and function are shared through the heap because the posted calls hold copies of the
    // pointers and can still be queued when this function returns.
    auto queue = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [queue, next, &window](size_t i) {
        // Past the last step a window still open is rejected so that Exec returns; tests whose
        // steps never close the window rely on this.
        if (i >= queue->size()) {
            if (window.isVisible()) window.reject();
            return;
        }
        (*queue)[i]();
        // a window closed by a step leaves this call queued after its loop ended
        QTimer::singleShot(0, &window, [next, i] {
            // The function is emptied once Exec has returned, and calling an empty std::function
            // throws, so a late call has to look first.
            if (*next) (*next)(i + 1);
        });
    };
    // Posted rather than called, because the first step must run inside the loop that Exec starts
    // afterwards. With the window as context, the call is dropped if the window is destroyed
    // first.
    QTimer::singleShot(0, &window, [next] { (*next)(0); });
    const int result = window.Exec();
    *next = nullptr;  // breaks the cycle
    return result;
}

// An unset variable and an empty one both mean no pictures. The folder has to exist already, since
// saving a pixmap creates none.
void SaveScreenshot(QWidget& window, const std::string& name) {
    const QByteArray folder = qgetenv("VISTREL_SCREENSHOTS");
    if (folder.isEmpty()) return;
    window.grab().save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

// gtest builds a new fixture for each test, so recorded calls do not carry over between tests. A
// test that loops over cases within its body clears them itself.
class MovieStatusForms : public ::testing::Test {
protected:
    TScriptedUiServices ui;
    // Declared after ui on purpose: members are destroyed in reverse order, so the scope, which
    // refers to ui, goes first.
    TUiServicesScope uiScope{ui};
};

// Reads the widgets twice: right after construction for the fixed texts, then inside the running
// loop for values held by the core. The core's sizes and bar maximum are changed after the form
// was built, so the form has to fetch them when it runs and not only in its constructor.
TEST_F(MovieStatusForms, AviWindowTextsAndDefaults) {
    TDicom2AVIStatusForm core;
    EXPECT_EQ(core.DialogName(), "TDicom2AVIStatusForm");
    EXPECT_EQ(core.Avi.FrameWidth, 320);
    EXPECT_EQ(core.Avi.FrameHeight, 200);
    EXPECT_EQ(core.Avi.FramesPerSecond, 25);
    EXPECT_EQ(core.Avi.Compression, acMicrosoftVideo1);
    TQtDicom2AVIStatusForm form(core);
    EXPECT_EQ(Utf8(form.windowTitle()), "Status");
    EXPECT_EQ(Utf8(form.GroupBox1->title()), "Compression");
    ASSERT_EQ(form.ComboBox1->count(), 3);
    EXPECT_EQ(Utf8(form.ComboBox1->itemText(0)), "Microsoft Video 1");
    EXPECT_EQ(Utf8(form.ComboBox1->itemText(1)), "ShowDialog");
    EXPECT_EQ(Utf8(form.ComboBox1->itemText(2)), "DivX");
    EXPECT_EQ(Utf8(form.Label1->text()), "Quality");
    EXPECT_EQ(Utf8(form.GroupBox2->title()), "Dimensions");
    EXPECT_EQ(Utf8(form.Label2->text()), "Image Width:");
    EXPECT_EQ(Utf8(form.Label3->text()), "Image Height:");
    EXPECT_EQ(Utf8(form.GroupBox3->title()), "Frame Rate");
    EXPECT_EQ(Utf8(form.CheckBox1->text()), "Use DICOM Frame Rate");
    EXPECT_EQ(Utf8(form.Label4->text()), "Frames Per Second");
    EXPECT_EQ(Utf8(form.Label5->text()), "Total Running TIme:");
    EXPECT_EQ(Utf8(form.Label6->text()), "(in seconds)");
    EXPECT_EQ(Utf8(form.Button1->text()), "Create");
    EXPECT_EQ(Utf8(form.Button2->text()), "View");
    EXPECT_EQ(Utf8(form.Button3->text()), "Close");
    // what the window shows once run: the core's state
    core.SpinEdit1 = "500";
    core.SpinEdit2 = "300";
    core.ProgressBar1Max = 9;
    RunWindow(form, {[&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(Utf8(form.SpinEdit1->text()), "500");
        EXPECT_EQ(Utf8(form.SpinEdit2->text()), "300");
        // Nothing here sets SpinEdit3, so 25 is its default, the same number as
        // Avi.FramesPerSecond above.
        EXPECT_EQ(Utf8(form.SpinEdit3->text()), "25");
        EXPECT_EQ(form.ComboBox1->currentIndex(), 0);
        EXPECT_EQ(form.ProgressBar1->maximum(), 9);
        EXPECT_EQ(form.ProgressBar1->value(), 0);
        EXPECT_FALSE(form.CheckBox1->isChecked());
        SaveScreenshot(form, "avi-status");
    }});
}

// Clicks Create in one step and Close in the next. The second step is posted only after the first
// has returned, so Close comes after the Create handler is done.
TEST_F(MovieStatusForms, CreateWritesTheMovieAndAsksBeforeOverwriting) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe reads the movie the window wrote
    TempFolder folder;
    auto dataset = MakeImage(folder / "image.dcm", 10, 500, 300);
    ASSERT_TRUE(dataset);
    const std::string avi = folder / "movie.avi";
    // The file exists beforehand so that Create has something to ask about; the queued mrYes lets
    // it be replaced.
    WriteText(avi, "old");
    TDicom2AVIStatusForm core;
    core.Avi.FileName = avi;
    // Hands over a raw pointer, so the dataset must stay alive for as long as the form may export.
    core.Avi.Attributes = dataset->Attributes.get();
    core.SpinEdit1 = "500";
    core.SpinEdit2 = "300";
    // Ten frames go with a maximum of 9. The bar starts at 0 and QProgressBar signals only when
    // its value moves, so the run shows up as the nine values 1 to 9.
    core.ProgressBar1Max = 9;
    ui.MessageAnswers = {mrYes};
    TQtDicom2AVIStatusForm form(core);
    std::vector<int> bar;
    const int result = RunWindow(form, {[&] {
                                      // the bar is painted after each frame
                                      QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged,
                                                       [&](int value) { bar.push_back(value); });
                                      QTest::mouseClick(form.Button1, Qt::LeftButton);
                                  },
                                  [&] { QTest::mouseClick(form.Button3, Qt::LeftButton); }});
    // Close answers mrCancel even after a successful export: the result tells how the window was
    // left, not whether a movie was written.
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(bar, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text, "Overwrite file " + avi + "?");
    EXPECT_TRUE(ui.ErrorMessages().empty());
    auto fields = ProbeMovie(avi);
    EXPECT_EQ(fields["codec_name"], "msvideo1");
    // The movie is larger than the entered size, which is raised to a multiple of 16: 500 / 16 is
    // 31.25, so 32 * 16 = 512, and 300 / 16 is 18.75, so 19 * 16 = 304.
    EXPECT_EQ(fields["width"], "512");
    EXPECT_EQ(fields["height"], "304");
    EXPECT_EQ(fields["r_frame_rate"], "25/1");
    EXPECT_EQ(fields["nb_read_frames"], "10");

    // the controls that do not change the file: DivX, another rate, DICOM rate
    TDicom2AVIStatusForm second;
    // A new name in the same fresh folder, so no overwrite question comes up and no further answer
    // is queued.
    second.Avi.FileName = folder / "second.avi";
    second.Avi.Attributes = dataset->Attributes.get();
    second.SpinEdit1 = "40";
    second.SpinEdit2 = "30";
    TQtDicom2AVIStatusForm secondForm(second);
    RunWindow(secondForm, {[&] {
        // All three controls are changed before the click, yet the probe below still has to report
        // msvideo1 and 25 frames a second, not DivX and 5.
        secondForm.ComboBox1->setCurrentIndex(2);
        secondForm.SpinEdit3->setText("5");
        secondForm.CheckBox1->setChecked(true);
        QTest::mouseClick(secondForm.Button1, Qt::LeftButton);
    }});
    fields = ProbeMovie(folder / "second.avi");
    EXPECT_EQ(fields["codec_name"], "msvideo1");
    // 40 / 16 is 2.5, so the width becomes 3 * 16 = 48.
    EXPECT_EQ(fields["width"], "48");
    EXPECT_EQ(fields["r_frame_rate"], "25/1");
}

// Each case has one bad field and one good one, so the message must name the right field and quote
// the text as it was typed. 0 lies just below the allowed range.
TEST_F(MovieStatusForms, BadSizesShowAnErrorAndTouchNothing) {
    TempFolder folder;
    auto dataset = MakeImage(folder / "image.dcm", 2, 40, 30);
    ASSERT_TRUE(dataset);
    struct Case {
        const char* Width;
        const char* Height;
        const char* Error;
    };
    const Case cases[] = {
        {"abc", "30", "Image Width: \"abc\" is not a whole number from 1 to 8192"},
        {"0", "30", "Image Width: \"0\" is not a whole number from 1 to 8192"},
        {"40", "-5", "Image Height: \"-5\" is not a whole number from 1 to 8192"},
        {"99999", "30", "Image Width: \"99999\" is not a whole number from 1 to 8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Error);
        // The record lasts for the whole test. Without this, the comparison with a one-message
        // list would fail from the second case on.
        ui.Calls.clear();
        TDicom2AVIStatusForm core;
        core.Avi.FileName = folder / "movie.avi";
        core.Avi.Attributes = dataset->Attributes.get();
        TQtDicom2AVIStatusForm form(core);
        RunWindow(form, {[&] {
            form.SpinEdit1->setText(c.Width);
            form.SpinEdit2->setText(c.Height);
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            // Checked in the same step as the click, before the end of the script closes the
            // window itself.
            EXPECT_TRUE(form.isVisible()) << "the window stays";
        }});
        EXPECT_EQ(ui.ErrorMessages(), std::vector<std::string>{c.Error});
        EXPECT_FALSE(std::filesystem::exists(folder / "movie.avi"));
    }
}

TEST_F(MovieStatusForms, ViewAsksForTheFilesUrl) {
    struct Case {
        const char* Name;
        std::string Url;  // empty: no call
    };
    // The first name loses its outer blanks, its inner blank becomes %20 and é becomes its two
    // UTF-8 bytes, %C3%A9. In the second, the semicolon and the ampersand turn into %3B and %26. A
    // name of blanks counts as empty.
    const Case cases[] = {
        {" /tmp/some folder/movie é.avi ", "file:///tmp/some%20folder/movie%20%C3%A9.avi"},
        {"/tmp/a;b&c.avi", "file:///tmp/a%3Bb%26c.avi"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Calls.clear();
        TDicom2AVIStatusForm core;
        core.Avi.FileName = c.Name;
        TQtDicom2AVIStatusForm form(core);
        RunWindow(form, {[&] { QTest::mouseClick(form.Button2, Qt::LeftButton); }});
        const auto calls = ui.CallsOf(TUiCallKind::OpenUrl);
        if (c.Url.empty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].Text, c.Url);
        }
    }
    // a relative name is made absolute
    TDicom2AVIStatusForm core;
    core.Avi.FileName = "movie.avi";
    // Calls the core's handler directly, with no form and no event loop around it.
    core.Button2Click();
    EXPECT_EQ(ui.CallsOf(TUiCallKind::OpenUrl).back().Text,
              "file://" + std::filesystem::current_path().string() + "/movie.avi");
}

// The job runs as core.Work while Exec is active and reports each frame through Step, which moves
// the bar, lets waiting events run and returns false once cancelled. Cancel therefore takes effect
// at a frame boundary, not in the middle of a frame.
TEST_F(MovieStatusForms, MpegWindowTextsAndCancelBetweenFrames) {
    TConvert2MpegStatusForm core;
    EXPECT_EQ(core.DialogName(), "TConvert2MpegStatusForm");
    EXPECT_FALSE(core.Cancelled);
    core.ProgressBar1Max = 99;
    TQtConvert2MpegStatusForm form(core);
    EXPECT_EQ(Utf8(form.windowTitle()), "Status");
    EXPECT_EQ(Utf8(form.CancelButton->text()), "Cancel");
    std::vector<int> seen;
    core.Work = [&](TConvert2MpegStatusForm& status) {
        for (int frame = 1; frame <= 100; ++frame) {
            // Before frames 1, 2 and 3 the bar shows 0, 1 and 2, which is what seen collects. The
            // click posted here is delivered inside Step(3), which has moved the bar to 3 and
            // returns false, so the loop ends there.
            if (frame == 3) {
                // a click that waits in the queue until the next frame lets events run
                QTimer::singleShot(0, &form, [&] {
                    SaveScreenshot(form, "mpeg-status");
                    QTest::mouseClick(form.CancelButton, Qt::LeftButton);
                });
            }
            seen.push_back(form.ProgressBar1->value());
            if (!status.Step(frame)) break;
        }
    };
    EXPECT_EQ(form.Exec(), mrCancel);
    EXPECT_TRUE(core.Cancelled);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(form.ProgressBar1->value(), 3);
    EXPECT_FALSE(form.isVisible());

    // run through: mrOk; Escape while working only cancels
    TConvert2MpegStatusForm whole;
    TQtConvert2MpegStatusForm wholeForm(whole);
    bool stillOpen = false;
    // Nobody cancels, so the results of Step can be ignored; Work returning on its own is what
    // makes Exec answer mrOk.
    whole.Work = [&](TConvert2MpegStatusForm& status) {
        for (int frame = 1; frame <= 3; ++frame) status.Step(frame);
    };
    EXPECT_EQ(wholeForm.Exec(), mrOk);
    TConvert2MpegStatusForm escaped;
    TQtConvert2MpegStatusForm escapedForm(escaped);
    escaped.Work = [&](TConvert2MpegStatusForm& status) {
        // QDialog by default rejects itself on Escape, which would hide the window while Work is
        // still running. The key arrives during Step(1), and stillOpen is read before Step(2) to
        // show that the window waits for Work to return.
        QTimer::singleShot(0, &escapedForm, [&] { QTest::keyClick(&escapedForm, Qt::Key_Escape); });
        status.Step(1);
        stillOpen = escapedForm.isVisible();
        status.Step(2);
    };
    EXPECT_EQ(escapedForm.Exec(), mrCancel);
    EXPECT_TRUE(escaped.Cancelled);
    EXPECT_TRUE(stillOpen);
}

TEST_F(MovieStatusForms, TheQtServicesRunBothWindows) {
    if (!HaveMoviePeers()) GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // oracle: ffprobe counts the frames of the MPEG-1 movie
    TempFolder folder;
    auto dataset = MakeImage(folder / "image.dcm", 10, 48, 32);
    ASSERT_TRUE(dataset);
    TQtUiServices qt;
    // Nested in the fixture's scope, so from here Ui() means the Qt services and real modal
    // windows appear.
    TUiServicesScope scope(qt);

    // the AVI window, closed by its button
    TDicom2AVIStatusForm avi;
    // Has to be posted before ShowModal, which blocks until the window closes. The button is
    // looked up by object name, so the form must keep that name on it.
    QTimer::singleShot(0, [] {
        if (auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (auto* close = window->findChild<QPushButton*>("Button3")) QTest::mouseClick(close, Qt::LeftButton);
    });
    EXPECT_EQ(Ui().ShowModal(avi), mrCancel);

    // the MPEG window through the export: whole, then cancelled after frame 2
    const std::string mpg = folder / "movie.mpg";
    EXPECT_TRUE(SaveImageAsMpegWithStatus(*dataset->Attributes, mpg));
    EXPECT_EQ(ProbeMovie(mpg)["nb_read_frames"], "10");
    // Removed so that the later check for the file can only see what the cancelled run left
    // behind.
    std::filesystem::remove(mpg);
    QTimer watcher;
    // An interval of 0 fires whenever events are processed, so the watcher gets its turn each time
    // the export lets events run between frames.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Until the export's window is up there is no bar to find, and the tick does nothing.
        auto* bar = window ? window->findChild<QProgressBar*>("ProgressBar1") : nullptr;
        // Tests for 2 or more because a tick may miss an exact value.
        if (bar && bar->value() >= 2) {
            EXPECT_EQ(bar->maximum(), 9);
            QTest::mouseClick(window->findChild<QPushButton*>("CancelButton"), Qt::LeftButton);
            watcher.stop();
        }
    });
    watcher.start();
    EXPECT_FALSE(SaveImageAsMpegWithStatus(*dataset->Attributes, mpg));
    EXPECT_FALSE(std::filesystem::exists(mpg));
    // Listing the whole folder also catches a partial file left under another name, which the
    // check on movie.mpg would miss.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"image.dcm"});
}

} // namespace
} // namespace vistrel
