// Under a real X server with openbox as window manager: the two handlers bound to nothing,
// SaveasDICOMDIR1Click and SaveasHTML1Click, called on a study window of four slices, with
// the real save dialogs and Qt's Portuguese texts. When a dialog shows, a shot of the
// screen is taken by ImageMagick's import (OUTDIR/save-dicomdir-dialog.png and
// OUTDIR/save-html-dialog.png); its title and offered file name are read, the chosen file is
// typed into its name box and the dialog is accepted. Checked: "Salvar DICOMDIR" and
// "DICOMDIR"; Qt's own title in Portuguese and "Index.html"; Portuguese buttons; the
// DICOMDIR and FILE0..FILE3, index.htm and 0.bmp..3.bmp written into the chosen folders.
// Exit status: 0 passed, 1 failed, 77 skipped (no openbox or import).
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Form1.h"
#include "app/ImageList.h"
#include "app/MainCommands.h"
#include "app/ClientViewerForm.h"
#include "app/PlatformTranslations.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/view/qt/QtUiServices.h"

namespace fs = std::filesystem;
using namespace vistrel;

namespace {

int failures = 0;
// 100 ms ticks a dialog may take to show
constexpr int WaitTicks = 300 * VISTREL_TIME_FACTOR;

void Check(bool ok, const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok) ++failures;
}

bool Run(const QString& program, const QStringList& args, int bound = 60000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForFinished(bound)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct TSeen {
    bool Shown = false;
    QString Title, FileName, AcceptText;
};

// Answers the next save dialog once it is on the screen: a shot of the screen, what it
// shows, then the chosen file typed in and accepted; one not shown in time is rejected.
void AnswerWhenShown(const std::string& shot, const std::string& chosen, TSeen& seen) {
    auto* timer = new QTimer(qApp);
    auto ticks = std::make_shared<int>(0);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=, &seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        const bool shown = dialog && dialog->windowHandle() && dialog->windowHandle()->isExposed();
        // a few ticks on the screen first, so that it is painted and framed
        *ticks = shown ? *ticks + 1 : 0;
        if (*ticks < 5) {
            if (++*waited < WaitTicks) return;
            // not on the screen in time: given up
            timer->stop();
            timer->deleteLater();
            if (dialog) dialog->reject();
            return;
        }
        timer->stop();
        timer->deleteLater();
        seen.Shown = true;
        seen.Title = dialog->windowTitle();
        if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) seen.FileName = edit->text();
        if (auto* box = dialog->findChild<QDialogButtonBox*>("buttonBox"))
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) seen.AcceptText = b->text();
        Run("import", {"-window", "root", QString::fromStdString(shot)});
        if (auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit")) edit->setText(QString::fromStdString(chosen));
        static_cast<QDialog*>(dialog)->accept();
    });
    timer->start(100);
}

} // namespace

int main(int argc, char** argv) {
    if (std::system("command -v openbox >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0) {
        std::puts("openbox or import is missing: skipped");
        return 77;
    }
    const fs::path out = argc > 1 ? argv[1] : "xvfb-save-dialogs";
    fs::remove_all(out);
    fs::create_directories(out / "config");
    // the file dialog's remembered state stays in the output folder
    setenv("XDG_CONFIG_HOME", (out / "config").c_str(), 1);
    QApplication app(argc, argv);
    QProcess wm;
    wm.start("openbox", {"--sm-disable"});
    if (!wm.waitForStarted(10000)) return std::fprintf(stderr, "openbox did not start\n"), 1;
    QProcess::execute("sleep", {"1"});
    int status = 0;
    {
        std::unique_ptr<QTranslator> texts = InstallQtTranslations();
        Check(texts != nullptr, "Qt's Portuguese catalogue installed");
        const fs::path study = out / "study";
        Check(Run(VISTREL_PYTHON, {VISTREL_SOURCE_DIR "/tools/series/make_series.py", QString::fromStdString(study.string()), "4", "32"}),
              "study made");

        TQtUiServices qtUi;
        TUiServicesScope scope{qtUi};
        TForm1 form;
        TImageListForm list(form);
        form.SetImageList(&list);
        // never shown: its first show would scan the program's folder
        TClientViewerForm* window = form.GetStudyWindow();
        TPlmDMTable* table = window->NewStudyTable();
        for (int i = 1; i <= 4; ++i) table->AddFromFile((study / ("IM000" + std::to_string(i) + ".DCM")).string());
        // the image list the load shows would cover the dialogs' title bars
        list.hide();
        QApplication::processEvents();

        const fs::path disc = out / "disc", html = out / "html";
        fs::create_directories(disc);
        fs::create_directories(html);
        TSeen dicomdir;
        AnswerWhenShown((out / "save-dicomdir-dialog.png").string(), (disc / "DICOMDIR").string(), dicomdir);
        form.Commands().SaveasDICOMDIR1Click();
        Check(dicomdir.Shown, "the DICOMDIR dialog showed");
        Check(dicomdir.Title == QString::fromUtf8("Salvar DICOMDIR"), "DICOMDIR dialog titled \"" + dicomdir.Title.toStdString() + "\"");
        Check(dicomdir.FileName == "DICOMDIR", "DICOMDIR dialog offers \"" + dicomdir.FileName.toStdString() + "\"");
        Check(dicomdir.AcceptText == QString::fromUtf8("&Salvar"), "accept button \"" + dicomdir.AcceptText.toStdString() + "\"");
        for (const char* name : {"DICOMDIR", "FILE0", "FILE1", "FILE2", "FILE3"})
            Check(fs::exists(disc / name), std::string(name) + " written");

        TSeen page;
        AnswerWhenShown((out / "save-html-dialog.png").string(), (html / "Index.html").string(), page);
        form.Commands().SaveasHTML1Click();
        Check(page.Shown, "the HTML dialog showed");
        // no title of its own: Qt's, in Portuguese
        Check(page.Title == QFileDialog::tr("Save As") && page.Title != "Save As" && !page.Title.isEmpty(),
              "HTML dialog titled \"" + page.Title.toStdString() + "\"");
        Check(page.FileName == "Index.html", "HTML dialog offers \"" + page.FileName.toStdString() + "\"");
        Check(page.AcceptText == QString::fromUtf8("&Salvar"), "accept button \"" + page.AcceptText.toStdString() + "\"");
        for (const char* name : {"index.htm", "0.bmp", "1.bmp", "2.bmp", "3.bmp"})
            Check(fs::exists(html / name), std::string(name) + " written");
        status = failures == 0 ? 0 : 1;
    }
    wm.terminate();
    if (!wm.waitForFinished(5000)) {
        wm.kill();
        wm.waitForFinished(5000);
    }
    return status;
}
