// The text-input window of annotations, offscreen: its layout, Enter moving on from the edit box, and
// what OK, Cancel, Escape and closing return.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "dicom/dataset/DicomInputQuery.h"
#include "dicom/view/qt/DicomInputQueryForm.h"

namespace vistrel {
namespace {

// Runs action on the modal form once it shows.
void WhenShown(std::function<void(TDicomInputQueryForm&)> action) {
    // A zero timer fires from the next event loop, here the one the modal box runs, so WhenShown
    // has to be called before the blocking call. The action is captured by copy because WhenShown
    // has returned by the time it runs.
    QTimer::singleShot(0, [action] {
        // If the active modal window is missing or of another type, the action is skipped and
        // whatever it should have captured stays unset.
        if (auto* form = dynamic_cast<TDicomInputQueryForm*>(QApplication::activeModalWidget())) action(*form);
    });
}

TEST(DicomInputQueryForm, Layout) {
    TDicomInputQueryForm form;
    EXPECT_EQ(form.size(), QSize(306, 101));
    EXPECT_EQ(form.Label1->pos(), QPoint(12, 8));
    EXPECT_EQ(form.Edit1->geometry(), QRect(12, 24, 280, 21));
    EXPECT_EQ(form.BitBtn1->text(), QString("&Ok"));
    EXPECT_EQ(form.BitBtn2->text(), QString("&Cancelar"));
    EXPECT_TRUE(form.BitBtn1->isDefault());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.parent(), nullptr);
}

TEST(DicomInputQueryForm, Answers) {
    // oracle: OK returns the edit's text (also an emptied one); Cancel, Escape and
    // closing return the default unchanged
    struct Case {
        const char* name;
        std::function<void(TDicomInputQueryForm&)> user;
        // Compared as raw bytes in the encoding the box returns, not as UTF-8.
        std::string result;
    } cases[] = {
        {"typed and OK",
         [](TDicomInputQueryForm& f) {
             f.Edit1->selectAll();
             QTest::keyClicks(f.Edit1, "Nota 2");
             f.BitBtn1->click();
         },
         "Nota 2"},
        {"accented text comes back in Windows-1252",
         [](TDicomInputQueryForm& f) {
             // The bytes c3 a3 are one UTF-8 character, ã; the box gives it back as the single
             // Windows-1252 byte e3.
             f.Edit1->setText(QString::fromUtf8("Les\xc3\xa3o"));
             f.BitBtn1->click();
         },
         "Les\xe3o"},
        {"emptied and OK",
         [](TDicomInputQueryForm& f) {
             // An empty answer must stay distinct from a cancelled one, which would give "antigo".
             f.Edit1->clear();
             f.BitBtn1->click();
         },
         ""},
        {"Enter in the edit box moves to OK, Enter there accepts",
         [](TDicomInputQueryForm& f) {
             f.Edit1->setFocus();
             f.Edit1->setText("nota");
             // OK is the default button, so an unhandled Return would accept the form at once; the
             // edit box has to consume the key and pass the focus on.
             QTest::keyClick(f.Edit1, Qt::Key_Return);
             EXPECT_TRUE(f.isVisible());
             EXPECT_EQ(f.focusWidget(), f.BitBtn1);
             QTest::keyClick(f.BitBtn1, Qt::Key_Return);
         },
         "nota"},
        {"keypad Enter in the edit box moves on too; Cancel then cancels",
         [](TDicomInputQueryForm& f) {
             f.Edit1->setFocus();
             f.Edit1->setText("nota 2");
             // Qt reports the keypad's Enter as Key_Enter, a different code from Key_Return, so it
             // needs a case of its own.
             QTest::keyClick(f.Edit1, Qt::Key_Enter, Qt::KeypadModifier);
             EXPECT_TRUE(f.isVisible());
             EXPECT_EQ(f.focusWidget(), f.BitBtn1);
             f.BitBtn2->click();
         },
         "antigo"},
        {"Enter on Cancel cancels",
         [](TDicomInputQueryForm& f) {
             // The edit is changed first in the cancelling cases, so that getting "antigo" back
             // proves the typed text was dropped.
             f.Edit1->setText("x");
             f.BitBtn2->setFocus();
             // With the focus on Cancel, Return must press that button and not the default one.
             QTest::keyClick(f.BitBtn2, Qt::Key_Return);
         },
         "antigo"},
        {"Cancel",
         [](TDicomInputQueryForm& f) {
             f.Edit1->setText("x");
             f.BitBtn2->click();
         },
         "antigo"},
        {"Escape",
         [](TDicomInputQueryForm& f) {
             f.Edit1->setText("x");
             QTest::keyClick(&f, Qt::Key_Escape);
         },
         "antigo"},
        {"closed",
         [](TDicomInputQueryForm& f) {
             f.Edit1->setText("x");
             f.close();
         },
         "antigo"},
    };
    for (const Case& c : cases) {
        QString caption, prompt, shown;
        // Capturing by reference is sound because the box below blocks until the action has closed
        // it, within the same iteration. The texts are read before c.user runs, since that step
        // edits the field and closes the form.
        WhenShown([&](TDicomInputQueryForm& f) {
            caption = f.windowTitle();
            prompt = f.Label1->text();
            shown = f.Edit1->text();
            c.user(f);
        });
        EXPECT_EQ(DicomInputQueryFormBox("Texto", "Informe o texto", "antigo"), c.result) << c.name;
        EXPECT_EQ(caption, QString("Texto")) << c.name;
        EXPECT_EQ(prompt, QString("Informe o texto")) << c.name;
        EXPECT_EQ(shown, QString("antigo")) << c.name;
    }
}

TEST(DicomInputQueryForm, InstalledForTheDataModel) {
    InstallDicomInputQueryForm();
    WhenShown([](TDicomInputQueryForm& f) {
        f.Edit1->setText("seta");
        f.BitBtn1->click();
    });
    EXPECT_EQ(DicomInputBox("Texto", "Informe o texto", ""), "seta");
    // The handler is global state: clearing it keeps the form out of later tests. With none
    // installed, DicomInputBox returns its default without showing a window.
    DicomInputBoxHandler() = nullptr;
    EXPECT_EQ(DicomInputBox("Texto", "Informe o texto", "kept"), "kept");
}

} // namespace
} // namespace vistrel
